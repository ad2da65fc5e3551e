// The area view: the visible rectangle by option, scrolling limits, the
// remembered zooms, fitting the page, the zoom box and status texts, the
// rulers' ticks, and a screenshot of an area shown at 62.5 %.
#include "engine/chart/component/ChartHandles.h"
#include "engine/chart/drawing/AreaView.h"
#include "engine/chart/objects/ShapeGeometry.h"
#include "platform/toolbox/Drawing.h"
#include "engine/tools/editors/ImportExportEditors.h"
#include "platform/screen/DrawingRecorder.h"
#include "platform/screen/Png.h"
#include "platform/screen/EventQueue.h"
#include "platform/toolbox/Controls.h"
#include "platform/toolbox/Devices.h"
#include "platform/toolbox/Windows.h"
#include "platform/toolbox/Worlds.h"
#include "platform/toolbox/Pictures.h"

#include "engine/chart/tests/ChartTestSupport.h"
#include "engine/chart/tests/TestArea.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks how an area view lays itself out, scrolls, zooms, snaps, draws its rulers and tools, and
// redraws. The tests build on ViewArea, a layout 320 pixels high and 420 wide; those that track
// scroll bars or tools use the WindowedArea fixture, which puts the area in a hidden window and
// makes that window the current port. View options written straight into the settings are followed
// by a layout call before a rectangle is read. Drawing is judged from pixels or from the shared
// drawing log, which is cleared just before the calls under test. Expected units are written as
// points times P.
constexpr int32_t P = 1024;

// Rect lists top, left, bottom, right, so the layout is 320 high and 420 wide. The expected
// numbers in the tests rest on this size and on the bar width of 16, of which a scroll bar takes
// 15 from the visible rectangle.
std::unique_ptr<ChartArea> ViewArea() {
    auto area = NewArea();
    area->kind = kAreaInEditorWindow;
    area->layoutRect = Rect{0, 0, 320, 420};
    area->scrollBarWidth = 16;
    return area;
}

// Reads a Pascal string: the first byte is the length and the characters follow it, with no
// terminating zero needed.
std::string Text(const uint8_t* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

TEST(AreaView, TheVisibleRectangleFollowsTheOptions) {
    auto area = ViewArea();
    RelayoutAreaView(area.get());
    EXPECT_EQ(area->viewRect.top, 0);
    EXPECT_EQ(area->viewRect.right, 420) << "every option off: the window rectangle";
    EXPECT_EQ(area->viewRect.bottom, 320);
    SetViewOption(area.get(), kSetHRuler, true);
    EXPECT_EQ(area->viewRect.left, 24);
    EXPECT_EQ(area->viewRect.top, 16);
    SetViewOption(area.get(), kSetToolButtons, true);
    // The horizontal scroll bar option alone narrows the view on two sides: 15 pixels go from the
    // bottom and 15 from the right.
    SetViewOption(area.get(), kSetHScrollBar, true);
    EXPECT_EQ(area->viewRect.top, 16 + 27);
    EXPECT_EQ(area->viewRect.bottom, 320 - 15);
    EXPECT_EQ(area->viewRect.right, 420 - 15);
    EXPECT_EQ(area->toolRects[0].left, 6);
    // Tool 0 starts at 6, is 21 wide and has a gap of 6 after it, so tool 1 starts at 33. Tool 2
    // then touches tool 1 with no gap.
    EXPECT_EQ(area->toolRects[1].left, 6 + 21 + 6);
    EXPECT_EQ(area->toolRects[2].left, area->toolRects[1].right);
}

TEST(AreaView, ScrollingZoomsAndFitting) {
    auto area = ViewArea();
    RelayoutAreaView(area.get());
    int16_t dh = 10000, dv = -20;
    // Both distances are passed by address because the scroll writes back what it really did:
    // 10000 comes back as 4096. The view origin moves the opposite way, to -4096 across and, for
    // -20, to 20 down.
    ScrollAreaBy(area.get(), &dh, &dv);
    EXPECT_EQ(dh, 4096);
    int16_t h, v;
    GetViewOrigin(area.get(), &h, &v);
    EXPECT_EQ(h, -4096);
    EXPECT_EQ(v, 20);

    for (int32_t i = 0; i < kRememberedZooms; i++) {
        // Adding i makes each zoom a distinct value, so each call needs an entry of its own and
        // the loop fills the table exactly. 0x30000 lies outside the values used and finds no
        // room.
        SetAreaZoom(area.get(), 0x10000 + i);
        ASSERT_TRUE(RememberScrollPosition(area.get())) << i;
    }
    SetAreaZoom(area.get(), 0x30000);
    EXPECT_FALSE(RememberScrollPosition(area.get())) << "the 2731st zoom";
    int32_t x, y;
    EXPECT_FALSE(RecallScrollPosition(area.get(), 0x30000, &x, &y));
    EXPECT_TRUE(RecallScrollPosition(area.get(), 0x10005, &x, &y));
    // The remembered positions live in a handle of their own, which the test disposes of itself.
    DisposeChartHandle(area->scrollPositions);

    area->Put<int32_t>(kSetPageWidth, 300 * P);
    area->Put<int32_t>(kSetPageHeight, 200 * P);
    // A page of 300 by 200 points would fit the 420 by 320 view at more than 100 %, but fitting
    // does not enlarge.
    EXPECT_EQ(ZoomToFit(area.get()), kZoom100);
    area->Put<int32_t>(kSetPageWidth, 840 * P);
    // The width decides here: 420 pixels over 841.125 points gives about 0.499, while the 200
    // points of height would still fit at full size.
    EXPECT_NEAR(ZoomToFit(area.get()) / 65536.0, 420.0 / 841.125, 0.001);

    uint8_t text[32];
    ZoomBoxText(kZoom100, text);
    EXPECT_EQ(Text(text), "100");
    ZoomBoxText(0xA000, text);
    // 0xA000 is 40960, and 40960 / 65536 = 0.625, so the text needs one decimal; a whole
    // percentage is written without any.
    EXPECT_EQ(Text(text), "62.5");
}

TEST(AreaView, RulersDoubleTheirSpacingBelow24PixelsAndLabelWithoutSigns) {
    auto area = ViewArea();
    area->Put<int32_t>(kSetRulerSpacing, 18 * P);
    area->Put<int32_t>(kSetRulerLabelStep, 18);
    area->Put<int16_t>(kSetRulerSubdivisions, 2);
    int32_t spacing, label;
    RulerMajorStep(area.get(), &spacing, &label);
    // At 100 % a step of 18 points is 18 pixels, under the limit of 24, so the spacing and the
    // label step both double to 36. At 200 % the same 18 points cover 36 pixels and stay as set.
    EXPECT_EQ(spacing, 36 * P);
    EXPECT_EQ(label, 36);
    SetAreaZoom(area.get(), 0x20000);
    RulerMajorStep(area.get(), &spacing, &label);
    EXPECT_EQ(spacing, 18 * P);
    SetAreaZoom(area.get(), kZoom100);
    // The page origin at 100 points: labels to its left count up again.
    area->Put<int32_t>(kSetPageRect + 4, 100 * P);
    SetViewOption(area.get(), kSetHRuler, true);
    GWorldPtr savedPort = nullptr, world = nullptr;
    GDHandle savedDevice = 0;
    TbxGetGWorld(&savedPort, &savedDevice);
    // The rulers draw into an offscreen world the size of the layout, so the test needs no window.
    // The previous port and device are kept to be put back at the end.
    ASSERT_EQ(TbxNewGWorld(&world, 32, &area->layoutRect), noErr);
    TbxSetGWorld(world, 0);
    SetDrawingRecording(true);
    ClearDrawingLog();
    const Rect ruler = HorizontalRulerRect(area.get());
    DrawHorizontalRuler(area.get(), &ruler);
    SetDrawingRecording(false);

    // Ruler marks: a move to a new pixel draws the mark (none to remove the
    // first time); a move within the same pixel leaves the marks alone.
    area->Put<int16_t>(kSetRulerLastH, kNoRulerMark);
    area->Put<int16_t>(kSetRulerLastV, kNoRulerMark);
    // The ruler's log is copied out because the next ClearDrawingLog would lose it; its labels are
    // checked at the end of the test.
    std::vector<std::string> ruling(DrawingLog().begin(), DrawingLog().end());
    SetDrawingRecording(true);
    ClearDrawingLog();
    UpdateRulerMarks(area.get(), Point{100, 150}, true, false);
    size_t lines = 0;
    // rfind with position 0 matches only at the start of the line, so this counts the LineTo
    // calls.
    for (const std::string& line : DrawingLog()) lines += line.rfind("LineTo", 0) == 0;
    EXPECT_EQ(lines, 2u) << "one mark on each ruler";
    ClearDrawingLog();
    UpdateRulerMarks(area.get(), Point{100, 150}, true, false);
    EXPECT_TRUE(DrawingLog().empty());
    // A Point is v then h, so only h changes, from 150 to 151. The mark for v = 100 stays, and
    // both lines counted below belong to the horizontal ruler.
    UpdateRulerMarks(area.get(), Point{100, 151}, true, false);
    lines = 0;
    for (const std::string& line : DrawingLog()) lines += line.rfind("LineTo", 0) == 0;
    EXPECT_EQ(lines, 2u) << "the old horizontal mark removed, the new one drawn";
    SetDrawingRecording(false);
    // The old port comes back before the world is disposed of, so the current port never refers to
    // a world that is gone.
    TbxSetGWorld(savedPort, savedDevice);
    TbxDisposeGWorld(world);
    bool sawLeft = false;
    for (const std::string& line : ruling) {
        EXPECT_EQ(line.find("DrawString -"), std::string::npos) << line;
        // With the page's left edge at 100 points and a step of 36, the second tick to its left is
        // 72 points away and is labelled 72, not -72.
        if (line == "DrawString 72") sawLeft = true;
    }
    EXPECT_TRUE(sawLeft) << "the label two ticks left of the origin";
}

TEST(AreaView, TheStatusTextUsesTheListFontAndTheAreaShowsAt62Percent) {
    // face starts at 1 and listStyle at -1, so their comparison below cannot pass if neither call
    // writes its result.
    int16_t font = 0, size = 0, face = 1;
    ApplyImportExportListFont(&font, &size, &face);
    uint8_t listFont[256];
    int16_t listSize = 0, listStyle = -1, expected = 0;
    GetImportExportListFont(listFont, &listSize, &listStyle);
    TbxGetFNum(listFont, &expected);
    EXPECT_EQ(font, expected);
    EXPECT_EQ(size, listSize);
    EXPECT_EQ(face, listStyle);

    EngineResourceFile resources; // the tool icons
    const Rect bounds{40, 40, 360, 460};
    // The length byte stands in a literal of its own because A is a hex digit: written as one
    // literal, the escape would take it in and spoil the string.
    WindowPtr window = TbxNewCWindow(nullptr, &bounds, reinterpret_cast<const uint8_t*>("\x04" "Area"), false, 0,
                                     nullptr, false, 0);
    ASSERT_NE(window, nullptr);
    GrafPtr saved = nullptr;
    TbxGetPort(&saved);
    TbxSetPort(window);
    auto area = ViewArea();
    area->editorWindow = window;
    for (int32_t option : {kSetToolButtons, kSetInfoBox, kSetHScrollBar, kSetHRuler, kSetZoomBox})
        area->settings[option] = 1;
    area->settings[kSetVScrollBar] = area->settings[kSetVRuler] = 1;
    const Rect bar{0, 0, 16, 100};
    area->hScrollBar = TbxNewControl(window, &bar, reinterpret_cast<const uint8_t*>("\x00"), true, 0, 0, 10,
                                     kScrollBarProc, 2);
    area->vScrollBar = TbxNewControl(window, &bar, reinterpret_cast<const uint8_t*>("\x00"), true, 0, 0, 10,
                                     kScrollBarProc, 1);
    RelayoutAreaView(area.get());
    SetAreaZoom(area.get(), 0xA000);
    // Puts the view origin at the visible corner. At 62.5 % the rectangle from 20 to 260 points
    // then spans 12.5 to 162.5 pixels from that corner, and the ellipse ends at 350, inside the
    // visible width.
    SetViewOrigin(area.get(), area->viewRect.left, area->viewRect.top);
    // 72 points at 62.5 % are 45 pixels, above the limit of 24, so the rulers keep this spacing
    // undoubled.
    area->Put<int32_t>(kSetRulerSpacing, 72 * P);
    area->Put<int32_t>(kSetRulerLabelStep, 1);
    area->Put<int16_t>(kSetRulerSubdivisions, 8);

    // y grows upward, so the top of a units rectangle is the larger number: -20 above -180.
    const UnitsRect a{-20 * P, 20 * P, -180 * P, 260 * P}, b{-120 * P, 300 * P, -300 * P, 560 * P};
    Handle shape = 0, ellipse = 0;
    ASSERT_EQ(CreateShapeObject(area.get(), &a, 16 * P, &shape), noErr);
    ASSERT_EQ(CreateArcObject(area.get(), &b, 0, 360, &ellipse), noErr);
    for (Handle h : {shape, ellipse}) {
        uint8_t* pen = ObjectBytes(h) + kShapePen;
        pen[kPaintMode] = 1;
        const int16_t solid = 1;
        // The paint value is copied as bytes because the specification is a plain byte block; this
        // makes no assumption about alignment.
        std::memcpy(pen + kPaintValue, &solid, 2);
    }
    Handle clip;
    SaveClipRegion(&clip);
    // Clipping to the visible rectangle keeps the two objects off the rulers, tools and bars
    // around it. The old clip must return before those are drawn, since they lie outside this
    // rectangle.
    TbxClipRect(&area->viewRect);
    DrawDrawingObject(area.get(), shape);
    DrawDrawingObject(area.get(), ellipse);
    RestoreClipRegion(clip);
    DrawToolRow(area.get());
    const Rect hr = HorizontalRulerRect(area.get()), vr = VerticalRulerRect(area.get());
    DrawHorizontalRuler(area.get(), &hr);
    DrawVerticalRuler(area.get(), &vr);
    DrawZoomBox(area.get());
    TbxDrawControls(window);
    // Recording starts only now, so a TextSize entry in the log can come only from the status text
    // and not from the ruler labels.
    SetDrawingRecording(true);
    ClearDrawingLog();
    ShowStatusText(area.get(), reinterpret_cast<const uint8_t*>("\x0E" "Rectangle tool"));
    SetDrawingRecording(false);
    bool sawSize = false;
    for (const std::string& line : DrawingLog()) sawSize = sawSize || line.rfind("TextSize 12", 0) == 0;
    EXPECT_TRUE(sawSize) << "the list font's size";
    EXPECT_EQ(Text(area->statusText), "Rectangle tool");
    SavePortPng(window, QZ_SCREENSHOT_DIR "/chart-area-view.png");

    DisposeDrawingObject(area.get(), &shape);
    DisposeDrawingObject(area.get(), &ellipse);
    TbxSetPort(saved);
    TbxDisposeWindow(window);
}

// An area in a hidden window of 320 x 420 with its page of 840 x 640
// points starting at the visible rectangle's top-left.
class WindowedArea : public ::testing::Test {
protected:
    // Makes the hidden window the current port and gives the area its page. The page rectangle is
    // four int32 values in the order top, left, bottom, right, so offsets 8 and 12 are its bottom
    // and right edges; the bottom is negative because y grows upward.
    void SetUp() override {
        const Rect bounds{40, 40, 360, 460};
        window = TbxNewCWindow(nullptr, &bounds, reinterpret_cast<const uint8_t*>("\x04" "Area"), false, 0, nullptr,
                               false, 0);
        ASSERT_NE(window, nullptr);
        TbxGetPort(&saved_);
        TbxSetPort(window);
        area = ViewArea();
        area->editorWindow = window;
        area->Put<int32_t>(kSetPageWidth, 840 * P);
        area->Put<int32_t>(kSetPageHeight, 640 * P);
        area->Put<int32_t>(kSetPageRect + 8, -640 * P);
        area->Put<int32_t>(kSetPageRect + 12, 840 * P);
        std::memset(area->toolEnabled, 1, sizeof area->toolEnabled);
    }
    void TearDown() override {
        // The port is switched back first, so the window is no longer current when it is disposed
        // of.
        TbxSetPort(saved_);
        TbxDisposeWindow(window);
    }
    // Needs the horizontal bar, so a test calls CreateScrollBars before using this.
    int16_t HValue() const { return TbxGetControlValue(area->hScrollBar); }
    int16_t OriginH() const {
        int16_t h, v;
        GetViewOrigin(area.get(), &h, &v);
        return h;
    }
    WindowPtr window = nullptr;
    std::unique_ptr<ChartArea> area;

private:
    GrafPtr saved_ = nullptr;
};

TEST_F(WindowedArea, ScrollBarsSpanThePageAndScrollInStepsOfEight) {
    area->settings[kSetHScrollBar] = 1;
    CreateScrollBars(area.get(), window);
    ApplyAreaViewOptions(area.get());
    RecomputeViewOrigin(area.get());
    // The ranges come last because they depend on the visible size, which the layout has just
    // reduced by the bars to 405 by 305.
    SetScrollBarRanges(area.get());
    // 840 points against 405 visible: half the excess in steps of 8.
    EXPECT_EQ(TbxGetControlMaximum(area->hScrollBar), 28);
    EXPECT_EQ(TbxGetControlMinimum(area->hScrollBar), -28);
    EXPECT_EQ(HValue(), -28) << "at the page's left edge";
    // Down the page the same sum is (640 - 305) / 2 = 167.5 pixels, or 20.9 steps, rounded up to
    // 21.
    EXPECT_EQ(TbxGetControlMaximum(area->vScrollBar), 21);

    // A press on the right arrow, then on the page part beside it, let go
    // at once: one step each, as the bar tracks them.
    const int16_t origin = OriginH();
    const Rect bar = reinterpret_cast<const ControlRecord*>(TbxDeref(area->hScrollBar))->contrlRect;
    // 4 pixels in from the right end lies on the arrow; 30 pixels in lies past the arrow but still
    // right of the thumb, which stands near the left end.
    const Point arrow{int16_t((bar.top + bar.bottom) / 2), int16_t(bar.right - 4)};
    const Point page{arrow.v, int16_t(bar.right - 30)};
    auto press = [&](Point at, int16_t part) {
        ASSERT_EQ(TbxTestControl(area->hScrollBar, at), part);
        TbxSetPort(window);
        Point mouse = at;
        // The bar is tested with local coordinates but the event queue takes global ones. The
        // conversion goes by the current port, hence the TbxSetPort just before it.
        TbxLocalToGlobal(&mouse);
        EventQueueSetMouse(mouse);
        TrackScrollBar(area.get(), area->hScrollBar, part, at);
    };
    press(arrow, kInDownButton);
    // One press on the arrow moves 4 steps, that is 32 pixels, and the view origin moves left by
    // the same 32.
    EXPECT_EQ(HValue(), -24);
    EXPECT_EQ(OriginH(), origin - 32);
    press(page, kInPageDown);
    // A page is the visible width in whole steps: 405 / 8 = 50, or 400 pixels. With the arrow's 32
    // that makes 432, just short of the limit of 435, so nothing is cut off.
    EXPECT_EQ(HValue(), -24 + 405 / 8);

    // Far right is held at the page's right edge (435 pixels in: value
    // 54 - 28); automatic scrolling goes back 32 pixels, and none past the
    // left edge.
    ScrollToPosition(area.get(), true, false, 10000 * P, 0);
    EXPECT_EQ(HValue(), 26);
    // The view stops on the exact pixel although the bar counts steps: 435 / 8 is 54.4, and the
    // bar shows the whole 54.
    EXPECT_EQ(ViewHToUnitsX(area.get(), area->viewRect.right), 840 * P);
    AutoScroll(area.get(), Point{100, -5});
    // 435 - 32 = 403 pixels from the left edge, which is 50 whole steps, and 50 - 28 = 22.
    EXPECT_EQ(HValue(), 22);
    ScrollToPosition(area.get(), false, false, -50 * P, 0);
    EXPECT_EQ(HValue(), -28);
    const int16_t left = OriginH();
    AutoScroll(area.get(), Point{100, -5});
    EXPECT_EQ(OriginH(), left);
    // Centred on a point.
    ScrollToPosition(area.get(), true, true, 420 * P, -320 * P);
    // A pixel is a whole point at 100 %, and the middle of an odd width falls between two pixels,
    // so one point of difference is allowed.
    EXPECT_NEAR(ViewHToUnitsX(area.get(), int16_t((area->viewRect.left + area->viewRect.right) / 2)), 420 * P, P);
}

TEST_F(WindowedArea, ZoomsComeBackWhereTheyWereAndTheGridSnaps) {
    area->settings[kSetHScrollBar] = 1;
    CreateScrollBars(area.get(), window);
    ApplyAreaViewOptions(area.get());
    RecomputeViewOrigin(area.get());
    ScrollToPosition(area.get(), true, false, 100 * P, -50 * P);
    const Point about{150, 200};
    const UnitsPoint under = ViewPointToUnitsPoint(area.get(), about);
    // 200 % has no remembered position yet, so the point under the given pixel is held in place.
    // Leaving 100 % stores its position, and the return below goes there whatever point is passed.
    RestoreZoom(area.get(), about, 0x20000);
    const UnitsPoint still = ViewPointToUnitsPoint(area.get(), about);
    EXPECT_NEAR(still.x, under.x, P);
    EXPECT_NEAR(still.y, under.y, P);
    RestoreZoom(area.get(), Point{0, 0}, kZoom100);
    EXPECT_EQ(ViewHToUnitsX(area.get(), area->viewRect.left), 100 * P) << "the remembered position";
    EXPECT_EQ(ViewVToUnitsY(area.get(), area->viewRect.top), -50 * P);
    DisposeChartHandle(area->scrollPositions);

    // From the rulers' zero point; half a step goes back toward it.
    area->Put<int32_t>(kSetGridStep, 8 * P);
    area->Put<int32_t>(kSetRulerZeroX, 2 * P);
    area->Put<int32_t>(kSetRulerZeroY, -1 * P);
    int32_t h = 15 * P, v = -14 * P;
    SnapPointToGrid(area.get(), &h, &v);
    // Grid lines lie at 2, 10 and 18 points. 15 is 13 from the zero point, or 1.625 steps, which
    // rounds to 2 and gives 18; v is -1.625 steps from -1 and gives -17.
    EXPECT_EQ(h, 18 * P);
    EXPECT_EQ(v, -17 * P);
    h = 14 * P, v = -13 * P;
    SnapPointToGrid(area.get(), &h, &v);
    // 14 is 12 points from the zero point, exactly 1.5 steps, so it takes 1 step and gives 10. v
    // is -1.5 steps away and gives -9.
    EXPECT_EQ(h, 10 * P);
    EXPECT_EQ(v, -9 * P);
    const Point corner{area->viewRect.top, area->viewRect.left};
    EXPECT_EQ(ViewPointToUnits(area.get(), corner).x, 100 * P) << "no snapping while the option is off";
    area->settings[kSetSnapToGrid] = 1;
    // (100 - 2) / 8 = 12.25 steps, rounded to 12, and 12 x 8 + 2 = 98.
    EXPECT_EQ(ViewPointToUnits(area.get(), corner).x, 98 * P);
}

TEST_F(WindowedArea, ToolsTipsStatusAndTheMenuBand) {
    EngineResourceFile resources;
    area->settings[kSetToolButtons] = 1;
    RelayoutAreaView(area.get());
    auto centre = [&](int i) {
        const Rect& r = area->toolRects[i];
        return Point{int16_t((r.top + r.bottom) / 2), int16_t((r.left + r.right) / 2)};
    };
    EXPECT_EQ(HitTool(area.get(), centre(3)), 3);
    EnableTool(area.get(), 3, false);
    // A disabled tool answers -1, the same as a point outside the tools.
    EXPECT_EQ(HitTool(area.get(), centre(3)), -1);
    EXPECT_EQ(HitTool(area.get(), Point{200, 200}), -1);
    SelectTool(area.get(), 2);
    EXPECT_EQ(area->Get<int8_t>(kSetCurrentTool), 2);

    // Over the text tool: its name waits as the tip, its help is the
    // status text; after 20 ticks in place the tip is shown once.
    EngineRecorder engine{305};
    TrackMouseTips(area.get(), centre(1));
    EXPECT_EQ(Text(area->tipText), "Text");
    EXPECT_EQ(Text(area->statusText), "Types a new text object");
    TrackMouseTips(area.get(), centre(1));
    EXPECT_TRUE(engine.sent.empty()) << "not yet";
    // Moves the entry time back 21 ticks instead of waiting, just past the limit of 20. The next
    // call sends the tip and the one after it must not send it again.
    area->tipEnteredAt -= 21;
    TrackMouseTips(area.get(), centre(1));
    TrackMouseTips(area.get(), centre(1));
    EXPECT_EQ(engine.sent.size(), 1u);
    TrackMouseTips(area.get(), Point{200, 200});
    // Off the tools the status text is emptied by a zero length byte.
    EXPECT_EQ(area->statusText[0], 0);
    EXPECT_EQ(area->tipRect.bottom - area->tipRect.top, 2);

    // The menu band lowers the content in the editor window only.
    StartedChart chart;
    chart.State()->areaMenuStyle.barHeight = 20;
    const int16_t top = area->viewRect.top;
    SetViewOption(area.get(), kSetMenuBand, true);
    EXPECT_EQ(area->viewRect.top, top + 20);
    EXPECT_EQ(area->toolRects[0].top, 3 + 20);
    SetViewOption(area.get(), kSetMenuBand, false);
    // Without an editor window the option is still stored but takes no height, so the top stays
    // where it was with the band off.
    area->editorWindow = nullptr;
    SetViewOption(area.get(), kSetMenuBand, true);
    RelayoutAreaView(area.get());
    EXPECT_EQ(area->viewRect.top, top) << "only kept";
    area->editorWindow = window;
}

TEST(AreaView, AnUpdateRedrawsOnlyWhatLiesInItsRectangle) {
    CurrentWorld port(100, 200);
    auto area = ViewArea();
    area->layoutRect = Rect{0, 0, 100, 200};
    RelayoutAreaView(area.get());
    ASSERT_EQ(NewObjectList(0, &area->objectList), noErr);
    // The shape covers x 10 to 150 and y 10 to 50 in pixels, so both tested pixels lie in it,
    // while the first update rectangle ends at x = 80.
    const UnitsRect r{-10 * P, 10 * P, -50 * P, 150 * P};
    Handle shape = 0;
    ASSERT_EQ(CreateShapeObject(area.get(), &r, 0, &shape), noErr);
    uint8_t* fill = ObjectBytes(shape) + kShapeFill;
    fill[kPaintMode] = 1;
    const int16_t solid = 1;
    std::memcpy(fill + kPaintValue, &solid, 2);
    ASSERT_EQ(AppendObjectToList(shape, area->objectList), noErr);
    const Rect left{0, 0, 100, 80};
    UpdateAreaRegion(area.get(), &left);
    // The mask drops the top byte of the 32-bit pixel, so only the colour is compared.
    auto pixel = [&](int x, int y) { return TbxPortSurface(port.world())->At(x, y) & 0xFFFFFF; };
    EXPECT_EQ(pixel(40, 30), 0u) << "inside the update";
    EXPECT_EQ(pixel(120, 30), 0xFFFFFFu) << "outside it, not drawn";
    const Rect all{0, 0, 100, 200};
    UpdateAreaRegion(area.get(), &all);
    EXPECT_EQ(pixel(120, 30), 0u);
    // The shape was handed to the list, so disposing of the list is the only disposal here.
    DisposeObjectList(area.get(), &area->objectList);
}

} // namespace
