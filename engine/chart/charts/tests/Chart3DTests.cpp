// The 3D charts: the box's projection (its scale, where the back corners
// go, its depth), the titles beside the labels, the hit order of the frame,
// the projection moved with its chart; the six types' faces, what they
// refuse, their face addressing, options and saved data, and each type
// drawn at the default view angles.
#include "engine/chart/charts/Chart3D.h"
#include "engine/chart/charts/Chart3DTypes.h"
#include "engine/chart/charts/ChartParts.h"
#include "engine/chart/charts/ChartTypes.h"
#include "engine/chart/component/ChartHandles.h"
#include "engine/chart/component/ChartUtilities.h"
#include "engine/chart/drawing/DrawingEnvironment.h"
#include "platform/screen/Png.h"

#include "engine/chart/charts/tests/ChartData.h"
#include "engine/chart/tests/ChartTestSupport.h"
#include "engine/chart/tests/TestArea.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// One whole unit in 16.16 fixed point. Box coordinates, view angles and the scale k are all given
// in this form, so adding kOne to a coordinate moves it by one unit and an angle of 25 degrees is
// 25 * kOne.
constexpr Fixed kOne = 0x10000;

// Holds one chart at a time in a fresh area. Tests create it with Make, change bytes of the record
// directly, then send a relayout so that the projection and faces follow the change. They probe
// the result through the same messages a caller would send. A test that needs a second chart
// disposes the first before it reuses the member, because TearDown releases just the one.
class Charts3D : public ::testing::Test {
protected:
    void SetUp() override {
        // Callback 47 is answered with a length byte of 1 and the text 9, so label texts don't
        // depend on the number being formatted. The literal is split in two because "\x019" would
        // be read as a single hex escape that swallows the digit.
        engine.Answer(47, [](EngineCallbackBlock* block) { std::memcpy(block->alphaValue, "\x01" "9", 2); });
        area = NewArea();
    }
    // Runs after a failed ASSERT too, and after tests whose loop has already disposed the chart,
    // so chart may hold no record when this call is made.
    void TearDown() override { DisposeChartRecord(area.get(), &chart); }

    // A chart of the type laid out in a plot of the size, at the view
    // angles given (whole degrees).
    Handle Make(uint8_t type, const std::vector<std::vector<double>>& values, int16_t width = 300, int16_t height = 200,
                int angle1 = 25, int angle2 = 10) {
        // The frame is passed empty because the plot rectangle is written below. A type that
        // refuses the data gives 0, which callers check with ASSERT_NE before they touch the
        // record.
        Handle made = NewTestChart(area.get(), kValueReal, values, Rect{0, 0, 0, 0}, type);
        if (!made) return 0;
        ChartPut<Fixed>(made, kChViewAngle1, Fixed(angle1 * kOne));
        ChartPut<Fixed>(made, kChViewAngle2, Fixed(angle2 * kOne));
        // Rect lists top, left, bottom, right, so height comes before width. Plot and angles must
        // both be in the record before the relayout, since the projection the tests read follows
        // from them.
        ChartPut<Rect>(made, kChPlot, Rect{0, 0, height, width});
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and can't be
        // used in a function that returns a Handle.
        EXPECT_EQ(SendChartTypeMessage(area.get(), kChartRelayout, 0, nullptr, made), noErr);
        return made;
    }
    // The message takes the point as four packed bytes, vertical first as in Point, and writes the
    // part through the pointer. A part of 0 means that nothing was hit, and it is also the answer
    // when the message leaves part alone.
    int32_t Hit(Point point) {
        int32_t packed, part = 0;
        std::memcpy(&packed, &point, 4);
        SendChartTypeMessage(area.get(), kChartHitTest, packed, &part, chart);
        return part;
    }
    // Every data entry the hit test answers over the chart's bounds.
    std::set<int16_t> EntriesHit() {
        std::set<int16_t> entries;
        const Rect b = ChartGet<Rect>(chart, kChBounds);
        // Samples on a grid of two pixels to keep the scan short. A face that is only one pixel
        // wide or high can fall between the samples, so charts tested this way need faces larger
        // than that.
        for (int16_t v = b.top; v < b.bottom; v += 2)
            for (int16_t h = b.left; h < b.right; h += 2)
                if (const int32_t part = Hit(Point{v, h}); PartCode(part) == kPartSeries) entries.insert(PartIndex(part));
        return entries;
    }
    // The tip record over a point: category, series and the face's box.
    bool Tip(Point point, int16_t* category, int16_t* series, Rect* face) {
        // The buffer carries the point in at offset 0 and the answer out: category at 4, series at
        // 6, the face's rectangle at 8. When the message fails the three outputs are left unset,
        // so callers must test the result before they read them.
        uint8_t tip[300] = {};
        std::memcpy(tip, &point, 4);
        if (SendChartTypeMessage(area.get(), kChartTip, intptr_t(tip), nullptr, chart) != noErr) return false;
        std::memcpy(category, tip + 4, 2);
        std::memcpy(series, tip + 6, 2);
        std::memcpy(face, tip + 8, sizeof *face);
        // Categories count from 1, so a 0 here means that no data face lies under the point.
        return *category != 0;
    }
    // Each fill entry solid in a colour of its own.
    void SolidFills() {
        // List entries count from 1. The colours are computed so that red rises while green falls:
        // entry 1 has red 0x1000 and green 0xEAFF, entry 9 has red 0x9000 and green 0x42FF. Up to
        // entry 12 no component leaves its 16 bits; from 13 on green would wrap round.
        const Handle fills = ChartHandleAt(chart, kChSeriesFills);
        for (int16_t e = 1; e <= ChartListCount(fills); e++) {
            uint8_t* fill = ChartListEntry(fills, kPaintSpecSize, e);
            const RGBColor colour{uint16_t(0x1000 * e), uint16_t(0xFFFF - 0x1500 * e), uint16_t(0x3000 + 0x0900 * e)};
            const uint32_t packed = PackRGB(&colour);
            const int16_t solid = 10000;
            fill[kPaintMode] = 1;
            // The fields are copied bytewise because an entry is a plain byte record with no
            // promise that its offsets suit the alignment of the type.
            std::memcpy(fill + kPaintValue, &solid, 2);
            std::memcpy(fill + kPaintColor, &packed, 4);
        }
    }
    uint32_t FillColour(int16_t entry) {
        uint32_t packed;
        // Reads the stored colour back and keeps the high byte of each 16-bit component as
        // 0xRRGGBB, the form in which surface pixels masked with 0xFFFFFF are compared.
        std::memcpy(&packed, ChartListEntry(ChartHandleAt(chart, kChSeriesFills), kPaintSpecSize, entry) + kPaintColor, 4);
        RGBColor rgb;
        UnpackRGB(packed, &rgb);
        return uint32_t(rgb.red >> 8) << 16 | uint32_t(rgb.green >> 8) << 8 | uint32_t(rgb.blue >> 8);
    }
    // Reads the projection from the record on each call, so the answer follows a relayout or a
    // move made since the last one.
    Point Corner(int16_t corner) { return CornerPoint3D(ChartProjection(chart), corner); }

    // Declared before area, so it is destroyed after it and still exists while the area goes away.
    EngineRecorder engine{47};
    std::unique_ptr<ChartArea> area;
    Handle chart = 0;
};

// The outer list is the series and the inner one the categories: two series with three categories
// each.
const std::vector<std::vector<double>> kTwoByThree = {{10, 20, 30}, {15, 25, 35}};

TEST_F(Charts3D, TheBoxSeenStraightOnFillsThePlot) {
    chart = Make(100, kTwoByThree, 300, 200, 0, 0);
    ASSERT_NE(chart, Handle(0));
    const Projection3D p = ChartProjection(chart);
    EXPECT_EQ(p.k, kOne) << "no rotation, no scaling";
    const Rect plot = ChartGet<Rect>(chart, kChPlot);
    // The box is the plot inset by one pixel on each side, which is why a plot 300 wide gives a
    // box 298 wide in the tests below.
    EXPECT_EQ(Corner(kFTL).h, plot.left + 1);
    EXPECT_EQ(Corner(kFTL).v, plot.top + 1);
    EXPECT_EQ(Corner(kFBR).h, plot.right - 1);
    EXPECT_EQ(Corner(kFBR).v, plot.bottom - 1);
    for (int16_t c : {kFTL, kFBL, kFBR, kFTR}) {
        // Corner numbers pair up: a front corner plus 4 is the back corner behind it. With both
        // angles at 0 each pair falls on the same pixel.
        EXPECT_EQ(Corner(int16_t(c + 4)).h, Corner(c).h) << "no visible depth";
        EXPECT_EQ(Corner(int16_t(c + 4)).v, Corner(c).v);
    }
}

TEST_F(Charts3D, TheDefaultAnglesPutTheBackUpAndToTheRight) {
    chart = Make(100, kTwoByThree);
    ASSERT_NE(chart, Handle(0));
    for (int16_t c : {kFTL, kFBL, kFBR, kFTR}) {
        EXPECT_GT(Corner(int16_t(c + 4)).h, Corner(c).h) << c;
        // Vertical coordinates grow downwards on the screen, so a smaller v means higher up.
        EXPECT_LT(Corner(int16_t(c + 4)).v, Corner(c).v) << c;
    }
    const Projection3D p = ChartProjection(chart);
    // A turned box takes more room than its front face, so the scale drops below one to keep it
    // inside the plot.
    EXPECT_LT(p.k, kOne);
    // The plot is 300 by 200, so the box is 298 by 198 and the depth takes the 298.
    EXPECT_EQ(p.back, 298 * kOne) << "the depth is the larger side of the box";
    DisposeChartRecord(area.get(), &chart);
    chart = Make(100, kTwoByThree, 120, 260);
    ASSERT_NE(chart, Handle(0));
    EXPECT_EQ(ChartProjection(chart).back, 258 * kOne) << "a plot taller than wide: the height";
    // Moved with its chart, the box's corners follow it.
    const Point before = Corner(kBTR);
    // The shift is given as horizontal 7, then vertical -5. No relayout follows, so the move
    // itself has to carry the projection along.
    MoveChartRecord(area.get(), 7, -5, chart);
    EXPECT_EQ(Corner(kBTR).h, before.h + 7);
    EXPECT_EQ(Corner(kBTR).v, before.v - 5);
}

TEST_F(Charts3D, TheCategoryTitleSitsUnderTheLabelsOrTheEdge) {
    chart = Make(100, kTwoByThree);
    ASSERT_NE(chart, Handle(0));
    uint8_t* title = ChartBytes(chart) + kChAxisTitles3D;
    title[0] = 1;
    Handle text = NewChartHandle(5);
    // The text is stored without a length byte or a terminator; the size of the handle is its
    // length.
    std::memcpy(TbxDeref(text), "Years", 5);
    SetChartHandleAt(chart, kChAxisTitles3D + kAxisTitleText, text);
    SendChartTypeMessage(area.get(), kChartRecomputeBounds, 0, nullptr, chart);
    const Rect labels = ChartGet<Rect>(chart, kChAxisLabels3D + kAxisLabelRect);
    // An empty label rectangle would make the comparison below meaningless, so the test stops here
    // if no labels were laid out.
    ASSERT_FALSE(TbxEmptyRect(&labels));
    EXPECT_EQ(ChartGet<Rect>(chart, kChAxisTitles3D + kAxisLabelRect).top, labels.bottom + 4);
    // With position 0 the category labels are gone and the title falls back to the box itself.
    ChartBytes(chart)[kChAxisLabels3D + kAxisLabelPosition] = 0;
    SendChartTypeMessage(area.get(), kChartRecomputeBounds, 0, nullptr, chart);
    // The floor's front edge can slope when the box is turned, so the title goes under whichever
    // front corner is lower, the one with the larger v.
    EXPECT_EQ(ChartGet<Rect>(chart, kChAxisTitles3D + kAxisLabelRect).top, std::max(Corner(kFBL).v, Corner(kFBR).v));

    // A point in both the value labels and a title is the title's.
    const Rect values = ChartGet<Rect>(chart, kChAxisLabels3D + kAxisLabelSize + kAxisLabelRect);
    ASSERT_FALSE(TbxEmptyRect(&values));
    // The rectangle is written straight into the record and no recompute is sent, since that would
    // lay the title out again and undo the overlap.
    ChartPut<Rect>(chart, kChAxisTitles3D + kAxisTitleSize + kAxisLabelRect, values);
    const Point inside{int16_t((values.top + values.bottom) / 2), int16_t((values.left + values.right) / 2)};
    EXPECT_EQ(Hit(inside), MakePart(kPartAxisTitle, 1));
    ChartPut<Rect>(chart, kChAxisTitles3D + kAxisTitleSize + kAxisLabelRect, Rect{0, 0, 0, 0});
    // Emptying the title's rectangle lets the same point through to the labels, which shows that
    // the title won by order and not by position.
    EXPECT_EQ(Hit(inside), MakePart(kPartAxisLabels, 1));
}

// A data hit test that finds nothing, so HitTest3D goes on to the walls, the floor and the grid
// lines even where a column covers the point.
int32_t NoData(ChartArea*, int16_t, Point, uint8_t*, Handle) { return 0; }

TEST_F(Charts3D, TheFloorAwayFromItsGridLinesIsTheFloor) {
    chart = Make(100, kTwoByThree);
    ASSERT_NE(chart, Handle(0));
    const Projection3D p = ChartProjection(chart);
    // A quarter of a band right of the left wall, a quarter of a slot back:
    // no category or series grid line passes there.
    const Fixed x = p.left + (p.right - p.left) / 12, z = p.back / 8;
    Point on;
    // Heights in the box grow upwards, unlike screen coordinates, so p.bottom + kOne is one unit
    // above the floor.
    ProjectPoint3D(area.get(), Point3D{x, p.bottom + kOne, z}, &on, p);
    EXPECT_EQ(HitTest3D(area.get(), NoData, on, chart), MakePart(kPartPlot, 3));
    // The front edge of the floor carries the first category grid line.
    Point edge;
    ProjectPoint3D(area.get(), Point3D{p.left, p.bottom, z}, &edge, p);
    EXPECT_EQ(HitTest3D(area.get(), NoData, edge, chart), MakePart(kPartMajorGrid, 0));
}

TEST_F(Charts3D, ColumnWidthsByGapOrWidth) {
    // The plot is 352 wide, so the box is 350 and each of the two bands is 175.
    chart = Make(100, {{30, 40}}, 352, 200, 0, 0);
    ASSERT_NE(chart, Handle(0));
    // Fixes the axis to start at 0. The probe below sits one unit above the floor, and the first
    // column must rise from there for the probe to hit it.
    ChartBytes(chart)[kChAutoMinimum] = 0;
    SetChartReal(chart, kChAxisMinimum, 0);
    // Band 175 wide: a gap of 75 % leaves 100, a width of 75 % is 131.
    for (const auto& [gap, width] : {std::pair{1, 100}, std::pair{0, 131}}) {
        ChartBytes(chart)[kColumn3DCategoryGap] = uint8_t(gap);
        SendChartTypeMessage(area.get(), kChartRelayout, 0, nullptr, chart);
        const Projection3D p = ChartProjection(chart);
        Point middle;
        // A quarter of the box's width is the middle of the first of two bands, and depth 0 is the
        // front plane.
        ProjectPoint3D(area.get(), Point3D{p.left + (p.right - p.left) / 4, p.bottom + kOne, 0}, &middle, p);
        int16_t category, series;
        Rect face;
        ASSERT_TRUE(Tip(middle, &category, &series, &face)) << gap;
        EXPECT_EQ(category, 1);
        EXPECT_EQ(series, 1);
        EXPECT_NEAR(face.right - face.left, width, 1) << gap;
    }
}

TEST_F(Charts3D, ColumnsAtTheMinimumAreFlatAndNegativeOnesHangFromZero) {
    chart = Make(100, {{5, 5, 5}, {5, 5, 5}});
    ASSERT_NE(chart, Handle(0));
    ChartBytes(chart)[kChAutoMinimum] = 0;
    // All values equal the minimum, so the columns have no height and their front and side faces
    // vanish.
    SetChartReal(chart, kChAxisMinimum, 5);
    RelayoutAtCurrentSize(area.get(), chart);
    const std::set<int16_t> tops = EntriesHit();
    // Column fills are grouped by face: fronts first, then tops, then sides, with n entries in
    // each group for n series. With two series the tops are entries 2 + 1 and 2 + 2.
    EXPECT_EQ(tops, (std::set<int16_t>{3, 4})) << "only the top tiles (entries n + s)";
    DisposeChartRecord(area.get(), &chart);

    chart = Make(100, {{-20, 10}}, 300, 200, 0, 0);
    ASSERT_NE(chart, Handle(0));
    // The rest of the test needs the zero line to lie above the floor, which holds only when the
    // automatic minimum is negative.
    ASSERT_LT(ChartReal(chart, kChAxisMinimum), 0);
    const Projection3D p = ChartProjection(chart);
    Point zero, value;
    ProjectPoint3D(area.get(), Point3D{p.left, ValueHeight3D(chart, 0), 0}, &zero, p);
    ProjectPoint3D(area.get(), Point3D{p.left, ValueHeight3D(chart, -20), 0}, &value, p);
    Point inside;
    // The value -10 is halfway down the first bar, which runs from 0 to -20. The view is straight
    // on, so heights compare directly with the face's rectangle.
    ProjectPoint3D(area.get(), Point3D{p.left + (p.right - p.left) / 4, ValueHeight3D(chart, -10), 0}, &inside, p);
    int16_t category, series;
    Rect face;
    ASSERT_TRUE(Tip(inside, &category, &series, &face));
    EXPECT_EQ(face.top, zero.v) << "the bar starts at zero";
    EXPECT_EQ(face.bottom, value.v) << "and grows down to its value";
}

TEST_F(Charts3D, TheSelectedPartIsMarkedAtItsCorners) {
    chart = Make(100, {{30, 40}}, 300, 200, 0, 0);
    ASSERT_NE(chart, Handle(0));
    ChartBytes(chart)[kChAutoMinimum] = 0;
    SetChartReal(chart, kChAxisMinimum, 0);
    RelayoutAtCurrentSize(area.get(), chart);
    const Projection3D p = ChartProjection(chart);
    // The world's size is given as height, then width.
    CurrentWorld port(240, 340);
    Surface* surface = TbxPortSurface(port.world());
    // Taken from a corner pixel before anything is drawn, so the checks compare with the real
    // background value and not with an assumed one.
    const uint32_t white = surface->At(1, 1);
    // The front faces of series 1 (entry 1): marks at their corners.
    ChartPut<int32_t>(chart, kChSelectedPart, MakePart(kPartSeries, 1));
    SendChartTypeMessage(area.get(), kChartMark, 0, nullptr, chart);
    const Fixed band = (p.right - p.left) / 2;
    Point corner;
    // The default gap is 75 % of the column, so the width is band / 1.75. With a box 298 wide the
    // band is 149, the column about 85 and the margin on each side about 32.
    const Fixed width = Fixed(band / 1.75);
    ProjectPoint3D(area.get(), Point3D{p.left + band + (band - width) / 2, ValueHeight3D(chart, 40), 0}, &corner, p);
    EXPECT_NE(surface->At(corner.h, corner.v), white) << "the second bar's top left corner";
    Point middle;
    ProjectPoint3D(area.get(), Point3D{p.left + band + band / 2, ValueHeight3D(chart, 20), 0}, &middle, p);
    EXPECT_EQ(surface->At(middle.h, middle.v), white) << "inside the face, nothing";
    // The floor: its four corners.
    ChartPut<int32_t>(chart, kChSelectedPart, MakePart(kPartPlot, 3));
    // The message reads the selected part from the record, so the new selection has to be stored
    // before it is sent.
    SendChartTypeMessage(area.get(), kChartMark, 0, nullptr, chart);
    EXPECT_NE(surface->At(Corner(kFBR).h, Corner(kFBR).v), white);
}

TEST_F(Charts3D, TypesRefuseTooLittleData) {
    chart = Make(100, {{10}, {20}});
    ASSERT_NE(chart, Handle(0)) << "a column needs one category";
    // A line or an area joins neighbouring categories, and this chart has one category, so both
    // types answer 27. Two series don't make up for it.
    EXPECT_EQ(SetChartType(area.get(), 101, chart), 27) << "a line needs two";
    EXPECT_EQ(SetChartType(area.get(), 102, chart), 27);
    EXPECT_EQ(ChartBytes(chart)[kChType], 100) << "the chart keeps its type";
    EXPECT_EQ(SetChartType(area.get(), 104, chart), noErr);
    // The change of type also sets up the new type's own data, here with its default of 75.
    EXPECT_EQ(ChartGet<int16_t>(chart, kTriangle3DSeriesValue), 75);
    DisposeChartRecord(area.get(), &chart);
    chart = Make(100, {{10, 20, 30}});
    ASSERT_NE(chart, Handle(0));
    EXPECT_EQ(SetChartType(area.get(), 103, chart), 29) << "a surface needs two series";
}

TEST_F(Charts3D, SurfaceFacesAndTheirOutsideNames) {
    chart = Make(103, {{10, 20, 30}, {15, 25, 20}, {12, 18, 26}});
    ASSERT_NE(chart, Handle(0));
    // A surface keeps three groups of fills with one entry per series: 3 * 3 = 9.
    EXPECT_EQ(ChartListCount(ChartHandleAt(chart, kChSeriesFills)), 9);
    // With this flag set only the top strips would be faces, so it is cleared to bring out the
    // ends and the front.
    ChartBytes(chart)[kSurface3DTopsOnly] = 0;
    RelayoutAtCurrentSize(area.get(), chart);
    const std::set<int16_t> hit = EntriesHit();
    // Three series have two strips between them, entries 1 and 2. The end faces follow at 3 + 1
    // and 3 + 2, and the front face is the first of the third group, 2 * 3 + 1 = 7.
    EXPECT_EQ(hit, (std::set<int16_t>{1, 2, 4, 5, 7})) << "two strips, their end faces and the front face";
    int16_t entries[3];
    // Asks for series 1, face code 3, out of three series: the answer is one entry, 3 + 1 = 4.
    // Face code 1 gives 2 * 3 + 1 = 7 below.
    ASSERT_EQ(FaceEntries3D(103, 1, 3, 3, true, entries), 1);
    EXPECT_EQ(entries[0], 4);
    ASSERT_EQ(FaceEntries3D(103, 1, 1, 3, true, entries), 1);
    EXPECT_EQ(entries[0], 7);
    // Message 26 names the selected front face 101, its end face 103.
    for (const auto& [entry, outside] : {std::pair{7, 101}, std::pair{4, 103}, std::pair{2, 204}}) {
        ChartPut<int32_t>(chart, kChSelectedPart, MakePart(kPartSeries, int16_t(entry)));
        // Two bytes of part code and four of value with no padding between them. The value starts
        // at offset 2, so both are copied out bytewise.
        uint8_t m[6];
        SendChartTypeMessage(area.get(), kChartSelectedPart, intptr_t(m), nullptr, chart);
        int16_t code;
        int32_t value;
        std::memcpy(&code, m, 2);
        std::memcpy(&value, m + 2, 4);
        EXPECT_EQ(code, kPartSeries);
        EXPECT_EQ(value, outside) << entry;
    }
}

// Message 20 with an outside reference: flags, the fill, the selected-part
// flag and its pad, the part code and the value.
void SetFillByReference(ChartArea* area, Handle chart, int32_t value, uint8_t red) {
    // Offsets: flags at 0, the fill's 14 bytes at 2, the selected-part flag at 16, the part code
    // at 18 and the value at 20. The flag stays 0, so the faces are picked by the code and value
    // and not by the selection.
    uint8_t m[2 + 14 + 2 + 6] = {};
    const int16_t flags = 4;
    std::memcpy(m, &flags, 2);
    const RGBColor colour{uint16_t(red << 8), 0, 0};
    const uint32_t packed = PackRGB(&colour);
    std::memcpy(m + 2 + kPaintColor, &packed, 4);
    const int16_t code = kPartSeries;
    std::memcpy(m + 18, &code, 2);
    std::memcpy(m + 20, &value, 4);
    int32_t applied = 0;
    SendChartTypeMessage(area, kChartSetFill, intptr_t(m), &applied, chart);
}

TEST_F(Charts3D, AFillSetOnASeriesReachesTheFacesItsCodeNames) {
    chart = Make(100, kTwoByThree);
    ASSERT_NE(chart, Handle(0));
    SolidFills();
    std::vector<uint32_t> before;
    // The old colours are kept, so that the test can also show that the other series was left
    // alone.
    for (int16_t e = 1; e <= 6; e++) before.push_back(FillColour(e));
    SetFillByReference(area.get(), chart, 100, 0xAA);
    for (int16_t e = 1; e <= 6; e++) {
        // Two series put series 1 at 1, 1 + 2 and 1 + 4, the odd entries. The even ones must still
        // have the colour saved at index e - 1.
        const uint32_t expected = e % 2 == 1 ? 0xAA0000u : before[size_t(e - 1)];
        EXPECT_EQ(FillColour(e), expected) << "series 1's three faces are 1, 3 and 5: " << e;
    }
    SetFillByReference(area.get(), chart, 204, 0x55);
    EXPECT_EQ(FillColour(4), 0x550000u) << "face code 4: the top of series 2";
    // A column has no face with code 6, so the earlier 0x55 must survive.
    SetFillByReference(area.get(), chart, 206, 0x77);
    EXPECT_EQ(FillColour(4), 0x550000u) << "no face code 6";
    // The surface's outside names reach exactly their entries.
    DisposeChartRecord(area.get(), &chart);
    chart = Make(103, {{10, 20, 30}, {15, 25, 20}, {12, 18, 26}});
    ASSERT_NE(chart, Handle(0));
    SolidFills();
    // The two names lead to entries 4 and 7. Distinct reds show which call reached which entry.
    SetFillByReference(area.get(), chart, 103, 0xEE);
    SetFillByReference(area.get(), chart, 101, 0xDD);
    for (int16_t e = 1; e <= 9; e++)
        if (e != 4 && e != 7) {
            // SolidFills gives entry 9 the highest red, 0x90, so anything below 0xA0 can't come
            // from the two calls above.
            EXPECT_LT(FillColour(e) >> 16, 0xA0u) << e;
        }
    EXPECT_EQ(FillColour(4), 0xEE0000u);
    EXPECT_EQ(FillColour(7), 0xDD0000u);
}

TEST_F(Charts3D, SpikesAreClampedToTheBoxOrLeftOut) {
    chart = Make(105, {{50, 200, 1000, 0}}, 300, 200, 0, 0);
    ASSERT_NE(chart, Handle(0));
    ChartBytes(chart)[kChAutoMinimum] = 0;
    // The automatic flags lie side by side, the minimum first and the maximum after it. Both must
    // be off for the range 0 to 190 to hold.
    ChartBytes(chart)[kChAutoMinimum + 1] = 0;
    SetChartReal(chart, kChAxisMinimum, 0);
    SetChartReal(chart, kChAxisMaximum, 190);
    RelayoutAtCurrentSize(area.get(), chart);
    const Projection3D p = ChartProjection(chart);
    const Fixed band = (p.right - p.left) / 4;
    std::map<int, Rect> faces;
    for (int c = 1; c <= 4; c++) {
        Point top;
        // Aims at the centre of the band and halfway back, one unit below the top of the box,
        // where a spike cut off at the top must show.
        ProjectPoint3D(area.get(), Point3D{p.left + band * (c - 1) + band / 2, p.top - kOne, p.back / 2}, &top, p);
        Point middle;
        // The spike for 50 ends far below the top, so it gets a probe of its own, two units under
        // the height of its value.
        ProjectPoint3D(area.get(), Point3D{p.left + band * (c - 1) + band / 2, ValueHeight3D(chart, 50) - 2 * kOne, p.back / 2},
                       &middle, p);
        int16_t category, series;
        Rect face;
        // Stored under the category the tip reports and not under c, so a hit on the wrong spike
        // shows up as a wrong key.
        if (Tip(c == 1 ? middle : top, &category, &series, &face)) faces[category] = face;
    }
    EXPECT_TRUE(faces.count(1)) << "inside the box";
    // Fatal, because faces[2] below would otherwise insert an empty rectangle and compare that.
    ASSERT_TRUE(faces.count(2)) << "200 straddles the top at 190";
    EXPECT_EQ(faces[2].top, Corner(kFTL).v) << "clamped to the top";
    EXPECT_FALSE(faces.count(3)) << "1000 lies wholly above";
    EXPECT_FALSE(faces.count(4)) << "0 is the minimum";
}

TEST_F(Charts3D, OptionsRecordsTakeTheirRanges) {
    chart = Make(104, kTwoByThree);
    ASSERT_NE(chart, Handle(0));
    int32_t answer = 0;
    ASSERT_EQ(SendChartTypeMessage(area.get(), kChartGetOptions, 0, &answer, chart), noErr);
    // The options come back as a new handle in the answer. The test owns it, reuses it for the set
    // message and disposes it afterwards.
    Handle options = Handle(answer);
    // Five 16-bit values make ten bytes.
    ASSERT_EQ(TbxGetHandleSize(options), 10);
    int16_t values[5];
    std::memcpy(values, TbxDeref(options), sizeof values);
    EXPECT_EQ(std::vector<int16_t>(values, values + 5), (std::vector<int16_t>{4, 0, 0, 1, 75}));
    // One case per rule: 7 for a flag, -1 for a flag, a plain 0, and a percentage one past its
    // upper limit. Values out of range leave the field as it was and don't stop the others from
    // being applied.
    const int16_t set[5] = {4, 7, -1, 0, 101};
    std::memcpy(TbxDeref(options), set, sizeof set);
    SendChartTypeMessage(area.get(), kChartSetOptions, intptr_t(options), nullptr, chart);
    DisposeChartHandle(options);
    const uint8_t* b = ChartBytes(chart);
    EXPECT_EQ(b[kTriangle3DFlip], 1) << "a flag is stored as 1";
    EXPECT_EQ(b[kTriangle3DPlotEmpty], 0) << "a negative value is ignored";
    EXPECT_EQ(b[kTriangle3DSeriesGap], 0);
    EXPECT_EQ(ChartGet<int16_t>(chart, kTriangle3DSeriesValue), 75) << "101 is past 100";
}

TEST_F(Charts3D, SavedDataComesBackAndAnOldSurfaceGrowsItsLists) {
    for (uint8_t type = 100; type <= 105; type++) {
        chart = Make(type, kTwoByThree);
        ASSERT_NE(chart, Handle(0)) << int(type);
        Handle saved = 0;
        ASSERT_EQ(GetChartTypeData(area.get(), &saved, chart), noErr);
        EXPECT_EQ(TbxGetHandleSize(saved), Chart3DDataSize(type));
        // The type's own data sits directly behind the common part of the 3D record, so the size
        // of the record is the sum of the two.
        EXPECT_EQ(TbxGetHandleSize(chart), kChartRecord3DSize + Chart3DDataSize(type));
        // A copy is taken before the data is read back in, so the comparison doesn't depend on
        // what the call does with the handle.
        const std::vector<uint8_t> bytes(TbxDeref(saved), TbxDeref(saved) + TbxGetHandleSize(saved));
        ASSERT_EQ(InitChartTypeData(area.get(), saved, chart), noErr);
        EXPECT_EQ(0, std::memcmp(ChartBytes(chart) + kChartRecord3DSize, bytes.data(), bytes.size()));
        // One byte too many is refused.
        SetChartHandleSize(saved, TbxGetHandleSize(saved) + 1);
        EXPECT_EQ(SendChartTypeMessage(area.get(), kChartInitialise, intptr_t(saved), nullptr, chart), 1000);
        DisposeChartHandle(saved);
        DisposeChartRecord(area.get(), &chart);
    }
    // A surface of version 0 with two groups of fills.
    chart = Make(103, kTwoByThree);
    ASSERT_NE(chart, Handle(0));
    // Gives each entry its own colour, without which the copies checked below couldn't be told
    // from one another.
    SolidFills();
    // Cuts the lists from 3 * 2 entries to 2 * 2, the shape of the old version. The version must
    // be set to 0 as well, since that makes the initialise message extend them.
    SetFillListCount(area.get(), 4, false, ChartHandleAt(chart, kChSeriesFills));
    SetChartList16Count(area.get(), 4, ChartHandleAt(chart, kChSeriesLines));
    ChartPut<int32_t>(chart, kChTypeVersion, 0);
    Handle saved = NewChartHandle(2);
    ASSERT_EQ(SendChartTypeMessage(area.get(), kChartInitialise, intptr_t(saved), nullptr, chart), noErr);
    DisposeChartHandle(saved);
    EXPECT_EQ(ChartListCount(ChartHandleAt(chart, kChSeriesFills)), 6);
    EXPECT_EQ(ChartListCount(ChartHandleAt(chart, kChSeriesLines)), 6);
    // The third group is filled from the first: entries 5 and 6 take over the colours of 1 and 2.
    EXPECT_EQ(FillColour(5), FillColour(1));
    EXPECT_EQ(FillColour(6), FillColour(2));
    EXPECT_EQ(ChartGet<int32_t>(chart, kChTypeVersion), 2);
}

TEST_F(Charts3D, EachTypeDrawnAtTheDefaultAngles) {
    struct Case {
        uint8_t type;
        const char* file;
    } cases[] = {{100, "chart-3d-column.png"},   {101, "chart-3d-line.png"},     {102, "chart-3d-area.png"},
                 {103, "chart-3d-surface.png"},  {104, "chart-3d-triangle.png"}, {105, "chart-3d-spike.png"}};
    // This overload throws when the directory can't be made, so the test fails here and not later
    // at the first picture.
    std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
    for (const Case& c : cases) {
        chart = Make(c.type, {{30, 55, 40, 70}, {20, 35, 60, 45}, {45, 25, 30, 50}}, 320, 220);
        ASSERT_NE(chart, Handle(0)) << int(c.type);
        SolidFills();
        // The surface shows only its tops unless this is cleared, and the picture should include
        // the sides.
        if (c.type == 103) ChartBytes(chart)[kSurface3DTopsOnly] = 0;
        ChartBytes(chart)[kChLegendShown] = 1;
        ChartBytes(chart)[kChLegendPosition] = 3;
        ChartBytes(chart)[kChLegendPlace] = 3;
        RelayoutAtCurrentSize(area.get(), chart);
        CurrentWorld port(320, 460);
        const Rect bounds = ChartGet<Rect>(chart, kChBounds);
        // Moves the chart's bounds to 20, 20 in the world. The record keeps its own coordinates,
        // so hit tests below use h and v while pixels are read at h + dh and v + dv.
        const int16_t dh = int16_t(20 - bounds.left), dv = int16_t(20 - bounds.top);
        DrawChartOffset(area.get(), 0, dh, dv, chart);
        Surface* surface = TbxPortSurface(port.world());
        // The floor's front left corner lies on the walls' black frame.
        const Point corner = Corner(kFBL);
        // The mask drops the top byte of the pixel, leaving the three colour bytes.
        EXPECT_EQ(surface->At(corner.h + dh, corner.v + dv) & 0xFFFFFF, 0u) << c.file;
        // A pixel the hit test gives to a face, with the same on each side,
        // shows that face's fill.
        bool checked = false;
        const Rect plot = ChartGet<Rect>(chart, kChPlot);
        // Searches the lower half of the plot, where the faces are likeliest, and stops at the
        // first usable pixel, so one face per type is compared.
        for (int16_t v = int16_t((plot.top + plot.bottom) / 2); v < plot.bottom - 2 && !checked; v = int16_t(v + 3))
            for (int16_t h = int16_t(plot.left + 2); h < plot.right - 2 && !checked; h = int16_t(h + 3)) {
                const int32_t part = Hit(Point{v, h});
                if (PartCode(part) != kPartSeries) continue;
                bool same = true;
                // Four neighbours two pixels away must belong to the same part. This keeps the
                // sample off outlines and edges, where the pixel shows a line and not the fill.
                for (const Point n : {Point{int16_t(v - 2), h}, Point{int16_t(v + 2), h}, Point{v, int16_t(h - 2)}, Point{v, int16_t(h + 2)}})
                    same = same && Hit(n) == part;
                if (!same) continue;
                EXPECT_EQ(surface->At(h + dh, v + dv) & 0xFFFFFF, FillColour(PartIndex(part))) << c.file << " " << h << "," << v;
                checked = true;
            }
        // Without this the test would pass when no pixel qualified and nothing had been compared.
        EXPECT_TRUE(checked) << c.file;
        SavePortPng(port.world(), std::string(QZ_SCREENSHOT_DIR) + "/" + c.file);
        // Frees the chart before the next round overwrites the member.
        DisposeChartRecord(area.get(), &chart);
    }
}

} // namespace
