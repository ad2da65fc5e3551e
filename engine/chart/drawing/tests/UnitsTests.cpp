// Units and the view transform: the rounding of both zoom paths, the pen,
// the drawing matrix and the point lists.
#include "engine/chart/component/ChartHandles.h"
#include "engine/chart/drawing/Units.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Pictures.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Worlds.h"

#include "engine/chart/tests/TestArea.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// A port to draw into for the pen tests.
class World {
public:
    // The port and device in use are read before the new world becomes current; once TbxSetGWorld
    // has run they could no longer be asked for.
    World() {
        TbxGetGWorld(&savedPort_, &savedDevice_);
        const Rect bounds{0, 0, 100, 100};
        TbxNewGWorld(&world_, 0, &bounds);
        TbxSetGWorld(world_, 0);
    }
    // The earlier port goes back before the world is disposed, so the current port is never a
    // world that is gone.
    ~World() {
        TbxSetGWorld(savedPort_, savedDevice_);
        TbxDisposeGWorld(world_);
    }
    // The pen state read is that of the current port, so a test must keep its World alive and
    // current while it sets line widths.
    Point PenSize() const {
        PenState state;
        TbxGetPenState(&state);
        return state.pnSize;
    }

private:
    GWorldPtr world_ = nullptr, savedPort_ = nullptr;
    GDHandle savedDevice_ = 0;
};

TEST(Units, LengthsRoundTheirOwnWayAt100PercentAndAtOtherZooms) {
    auto area = NewArea();
    struct Case {
        Fixed zoom;
        int32_t units, pixels;
    } cases[] = {{65536, 255, 0},    {65536, 767, 0},    {65536, 768, 1},     {65536, 1024, 1},
                 {65536, 1791, 1},   {65536, 1792, 2},   {131072, 1024, 2},   {131072, 256, 1},
                 {131072, 255, 0},   {32768, 2048, 1},   {32768, 1024, 1},    {65537, 767, 1}};
    // At 100 percent a pixel is 1024 units and the results fit (units + 256) / 1024 cut down: 767
    // gives 0, 768 gives 1, 1792 gives 2. At other zooms the nearest pixel is taken, with halves
    // away from zero: 256 units at 200 percent are half a pixel and give 1. The zoom 65537 is one
    // step off 100 percent, and there 767 already gives 1.
    for (const Case& c : cases) {
        SetAreaZoom(area.get(), c.zoom);
        EXPECT_EQ(UnitsToViewLength(area.get(), c.units), c.pixels) << c.zoom << " " << c.units;
        // A negative length must mirror the positive one; rounding toward minus infinity would
        // fail here.
        EXPECT_EQ(UnitsToViewLength(area.get(), -c.units), -c.pixels) << c.zoom << " " << -c.units;
    }
    // The wide conversion rounds in floating point: halves go to the even
    // pixel, where the narrow one rounds them away from zero.
    SetAreaZoom(area.get(), 131072);
    // At 200 percent a pixel is 512 units, so 768 units are 1.5 pixels and go to 2, while 256 are
    // 0.5 and go to 0.
    EXPECT_EQ(UnitsToViewLengthWide(area.get(), 768), 2);
    EXPECT_EQ(UnitsToViewLengthWide(area.get(), 256), 0);
    EXPECT_EQ(UnitsToViewLengthWide(area.get(), 1024 * 40000), 80000) << "past the 16.16 range";
    SetAreaZoom(area.get(), 65536);
    // About 0.75 of a pixel still gives 0, so the wide conversion also keeps the special rounding
    // of 100 percent.
    EXPECT_EQ(UnitsToViewLengthWide(area.get(), 767), 0);
    SetAreaZoom(area.get(), 65536);
    EXPECT_EQ(area->Get<Fixed>(kSetHScale), 65536 * 64);
    EXPECT_EQ(ViewLengthToUnits(area.get(), 3), 3072);
    SetAreaZoom(area.get(), 131072);
    EXPECT_EQ(ViewLengthToUnits(area.get(), 2), 1024);
    EXPECT_EQ(ViewLengthToUnitsWide(area.get(), 100000), 51200000);
}

TEST(Units, UnitsPointUpwardAndPixelsDownward) {
    auto area = NewArea();
    EXPECT_EQ(UnitsYToViewV(area.get(), 10240), -10);
    EXPECT_EQ(ViewVToUnitsY(area.get(), -10), 10240);
    SetViewOrigin(area.get(), 50, 60);
    SetUnitsOrigin(area.get(), 1024 * 10, 1024 * 20);
    // With both origins set, x is 50 + (15 - 10) = 55. The vertical axis flips, so y is 60 + (20 -
    // 15) = 65.
    EXPECT_EQ(UnitsXToViewH(area.get(), 1024 * 15), 55);
    EXPECT_EQ(UnitsYToViewV(area.get(), 1024 * 15), 65);
    // The fields run top, left, bottom, right, and top is the larger y, because units grow upward.
    const UnitsRect rect{1024 * 20, 1024 * 10, 0, 1024 * 30};
    Rect view;
    UnitsRectToViewRect(area.get(), &rect, &view);
    EXPECT_EQ(view.top, 60);
    EXPECT_EQ(view.left, 50);
    EXPECT_EQ(view.bottom, 80);
    EXPECT_EQ(view.right, 70);
    UnitsRect back;
    ViewRectToUnitsRect(area.get(), &view, &back);
    EXPECT_TRUE(UnitsRectsEqual(&rect, &back));
    // The unscaled conversion ignores the zoom and keeps it.
    SetAreaZoom(area.get(), 131072);
    // At 200 percent the scaled right edge would be 50 + 40 = 90; 70 shows that the zoom was left
    // out.
    UnitsRectToViewRectUnscaled(area.get(), &rect, &view);
    EXPECT_EQ(view.right, 70);
    EXPECT_EQ(GetAreaZoom(area.get()), 131072);
    EXPECT_EQ(UnitsXToViewHFixed(area.get(), 1024 * 15), (50 + 10) << 16);
    EXPECT_EQ(ViewHFixedToUnitsX(area.get(), (50 + 10) << 16), 1024 * 15);
    EXPECT_EQ(ViewVFixedToUnitsY(area.get(), UnitsYToViewVFixed(area.get(), 3000)), 3000);
}

TEST(Units, PenWidthsAndTheThinPenBracket) {
    World world;
    auto area = NewArea();
    struct Case {
        // The offset fits (pixels - 1) / 2 cut down: 4 pixels give 1, 5 give 2. A width of 512
        // units would round to 0 pixels as a length, yet the pen stays 1 wide.
        int32_t width;
        int16_t pixels, half;
    } cases[] = {{512, 1, 0}, {3072, 3, 1}, {4096, 4, 1}, {5120, 5, 2}};
    for (const Case& c : cases) {
        SetAreaLineWidth(area.get(), c.width);
        EXPECT_EQ(world.PenSize().h, c.pixels) << c.width;
        EXPECT_EQ(area->halfPenOffset, c.half) << c.width;
    }
    SetAreaLineWidth(area.get(), 3072);
    // The bracket nests, so two begins need two ends. Until the outer end, the offset must stay 0
    // to match the thin pen.
    BeginThinPen(area.get());
    BeginThinPen(area.get());
    EXPECT_EQ(world.PenSize().h, 1);
    EndThinPen(area.get());
    EXPECT_EQ(world.PenSize().h, 1) << "only the outer end restores the width";
    EXPECT_EQ(area->halfPenOffset, 0);
    EndThinPen(area.get());
    EXPECT_EQ(world.PenSize().h, 3);
    EXPECT_EQ(area->halfPenOffset, 1);
}

TEST(Units, TheMatrixTurnsWithTheComponentsConstantAndInverts) {
    auto area = NewArea();
    RotateDrawingMatrix(area.get(), 0);
    DrawingMatrix m;
    GetDrawingMatrix(area.get(), &m);
    EXPECT_EQ(m.identity, 1);
    RotateDrawingMatrix(area.get(), IntToFixed(90));
    GetDrawingMatrix(area.get(), &m);
    EXPECT_EQ(m.a, -64) << "a cosine of -1/1024";
    EXPECT_EQ(m.b, 65536);
    EXPECT_EQ(m.c, -65536);
    EXPECT_EQ(m.identity, 0);

    // The first value is the identity flag, followed by a, b, c, d, e and f. Undoing a pure move
    // only negates e and f.
    DrawingMatrix move{0, 65536, 0, 0, 65536, 5000, -300};
    DrawingMatrix inverse;
    InvertDrawingMatrix(area.get(), &move, &inverse);
    EXPECT_EQ(inverse.e, -5000);
    EXPECT_EQ(inverse.f, 300);
    EXPECT_EQ(inverse.a, 65536);
    EXPECT_EQ(inverse.d, 65536);
    DrawingMatrix identity;
    ResetDrawingMatrix(&identity);
    InvertDrawingMatrix(area.get(), &identity, &inverse);
    EXPECT_TRUE(IsIdentityMatrix(&inverse));

    // A fresh area is used because the first one still carries its 90 degree turn.
    auto turned = NewArea();
    TranslateDrawingMatrix(turned.get(), 1024, 2048);
    UnitsPoint q;
    // UnitsPoint lists y before x, so this point has x 20 and y 10: 20 + 1024 = 1044 and 10 + 2048
    // = 2058.
    TransformUnitsPoint(turned.get(), UnitsPoint{10, 20}, &q);
    EXPECT_EQ(q.x, 1044);
    EXPECT_EQ(q.y, 2058);
}

TEST(Units, LineWidthFractions) {
    struct Case {
        int32_t width;
        int16_t numerator, denominator;
    } cases[] = {{1280, 5, 4}, {1536, 3, 2}, {512, 1, 2}, {1792, 7, 8}, {2048, 1, 1}, {3072, 1, 1}};
    auto area = NewArea();
    for (const Case& c : cases) {
        int16_t n, d;
        LineWidthFraction(area.get(), c.width, &n, &d);
        EXPECT_EQ(n, c.numerator) << c.width;
        EXPECT_EQ(d, c.denominator) << c.width;
    }
}

TEST(Units, AnOpenPolylineDrawsItsClosingSegmentWithThePenHidden) {
    World world;
    auto area = NewArea();
    Handle list = 0;
    ASSERT_EQ(NewPointList(0, &list), noErr);
    for (UnitsPoint p : {UnitsPoint{-10240, 10240}, UnitsPoint{-10240, 40960}, UnitsPoint{-40960, 40960}})
        ASSERT_EQ(AppendPoint(list, p), noErr);
    EXPECT_EQ(PointCount(list), 3);
    // Positions in a point list count from 1, so the last of three points is 3.
    EXPECT_EQ(FindPointInList(list, UnitsPoint{-40960, 40960}), 3);
    TbxClearPresentationLog();
    DrawPointList(area.get(), false, list);
    const std::vector<std::string> open = TbxPresentationLog();
    TbxClearPresentationLog();
    DrawPointList(area.get(), true, list);
    const std::vector<std::string> closed = TbxPresentationLog();
    // The path starts at 10 10. Left open, it still travels back there, but between HidePen and
    // ShowPen.
    EXPECT_EQ(open, (std::vector<std::string>{"LineTo 40 10", "LineTo 40 40", "HidePen", "LineTo 10 10", "ShowPen"}));
    EXPECT_EQ(closed, (std::vector<std::string>{"LineTo 40 10", "LineTo 40 40", "LineTo 10 10"}));
    // Each HidePen must be matched by a ShowPen, or later drawing in this port would stay
    // invisible.
    EXPECT_EQ(TbxPenLevel(), 0);
    // The hidden segment puts no pixels down.
    UnitsRect bounds{};
    GetPointListBounds(list, &bounds);
    EXPECT_EQ(bounds.top, -10240);
    EXPECT_EQ(bounds.bottom, -40960);
    EXPECT_EQ(bounds.left, 10240);
    EXPECT_EQ(bounds.right, 40960);
    DisposeChartHandle(list);

    Handle one = 0;
    NewPointList(1, &one);
    // Here the coordinates come as x then y, unlike the UnitsPoint initialiser.
    SetPointXY(one, 1, 7, 9);
    GetPointListBounds(one, &bounds);
    EXPECT_EQ(bounds.top, 9);
    EXPECT_EQ(bounds.bottom, 9);
    EXPECT_EQ(bounds.left, 7);
    EXPECT_EQ(bounds.right, 7);
    DisposeChartHandle(one);
}

TEST(Units, AWholeEllipseIsNotClosedThroughItsCentre) {
    World world;
    auto area = NewArea();
    // A quarter arc has an open side whose closing line must be hidden. A full turn in either
    // direction already ends where it began.
    for (int16_t extent : {90, 360, -360}) {
        TbxClearPresentationLog();
        DrawArcPolyline(area.get(), 0, 0, 10240, 10240, 0, extent, 4, false);
        const auto& log = TbxPresentationLog();
        const bool hidden = std::find(log.begin(), log.end(), "HidePen") != log.end();
        EXPECT_EQ(hidden, extent == 90) << extent;
    }
}

TEST(Units, RectanglesMeetWhenTheyTouch) {
    const UnitsRect a{100, 0, 0, 100};
    // The two share only the corner at 100, 100, and that counts as meeting; one unit further they
    // are apart.
    const UnitsRect touching{200, 100, 100, 200};
    const UnitsRect apart{200, 101, 101, 200};
    EXPECT_TRUE(UnitsRectsIntersect(&a, &touching));
    EXPECT_FALSE(UnitsRectsIntersect(&a, &apart));
    UnitsRect r = a;
    // The horizontal inset comes first. Vertically top falls from 100 to 80 and bottom rises from
    // 0 to 20, since top is the larger value.
    InsetUnitsRect(&r, 10, 20);
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.right, 90);
    EXPECT_EQ(r.top, 80);
    EXPECT_EQ(r.bottom, 20);
    ExtendUnitsRect(&r, UnitsPoint{500, -5});
    EXPECT_EQ(r.top, 500);
    EXPECT_EQ(r.left, -5);
}

} // namespace
