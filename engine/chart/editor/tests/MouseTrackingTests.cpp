// The tools' mouse tracking in the editor window, driven by a scripted
// pointer and queued events on a clock run by hand: shapes with their locks
// and size limit, polygons ended by clicks and keys, the text tool's box,
// the selection moved within the page, a line's end, Shift-clicks and the
// selection band.
#include "engine/chart/editor/MouseTracking.h"

#include "engine/chart/component/ChartGlobals.h"
#include "engine/chart/drawing/AreaView.h"
#include "engine/chart/drawing/TextObjects.h"
#include "engine/chart/editor/ChartEditor.h"
#include "engine/chart/objects/Attributes.h"
#include "engine/chart/objects/DrawingObjects.h"
#include "engine/chart/objects/ObjectFlags.h"
#include "engine/chart/objects/Selection.h"
#include "engine/chart/objects/ShapeGeometry.h"
#include "engine/chart/objects/Undo.h"
#include "engine/chart/tests/ChartTestSupport.h"
#include "platform/screen/EventQueue.h"
#include "platform/screen/Png.h"
#include "platform/screen/Surface.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Windows.h"
#include "platform/win32/Desktop.h"
#include "platform/win32/Input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Drawing units in one point. The tests think in points and multiply by this for the area.
constexpr int32_t P = 1024;

class MouseTrackingTest : public ::testing::Test {
protected:
    void SetUp() override {
        TbxResetWindows();
        EventQueueReset();
        win32::SetPersonAtScreen(false);
        wasManual_ = ClockIsManual();
        // A clock already run by hand is left as it is, and TearDown returns to the real clock
        // only if it was switched here.
        if (!wasManual_) ClockUseManual(1000);
        ASSERT_EQ(CreateOffscreenArea(&handle_), 0);
        area = AreaRecord(handle_);
        area->kind = kAreaFullEditing;
        area->editorWanted = 1;
        // A page of 800 x 600 points with its top-left at the origin.
        area->Put<int32_t>(kSetPageRect, 0);
        area->Put<int32_t>(kSetPageRect + 4, 0);
        // The rectangle is stored as top, left, bottom, right. Units count y upward, so a bottom
        // 600 points below the origin is negative.
        area->Put<int32_t>(kSetPageRect + 8, -600 * P);
        area->Put<int32_t>(kSetPageRect + 12, 800 * P);
        area->Put<int32_t>(kSetPageWidth, 800 * P);
        area->Put<int32_t>(kSetPageHeight, 600 * P);
        EnterChartEditor(area);
        ASSERT_NE(area->editorWindow, nullptr);
        // Global converts through the current port, so the editor window must be the port before
        // any script is built.
        TbxSetPort(area->editorWindow);
    }
    void TearDown() override {
        // Keys and button are input state outside this fixture; one left down would reach the next
        // test.
        for (int key : {win32::VK_SHIFT, win32::VK_MENU, win32::VK_LWIN}) EventQueueSetKey(key, false);
        EventQueueSetButton(false);
        LeaveChartEditor(area);
        DiscardChartUndo(area);
        DisposeGroupShell(area, &area->selectionGroup);
        DisposeObjectList(area, &area->objectList);
        EventQueueReset();
        TbxResetWindows();
        if (!wasManual_) ClockUseReal();
    }
    // The view point of a page position in points (y counted downward).
    Point At(double x, double y) const {
        // A units point holds y before x, and y changes its sign: At(120, 80) converts {-81920,
        // 122880}. The result depends on the area's zoom at the time of the call.
        return UnitsPointToViewPoint(area, UnitsPoint{int32_t(-y * P), int32_t(x * P)});
    }
    static Point Global(Point view) {
        TbxLocalToGlobal(&view);
        return view;
    }
    // The button goes down at the first point and follows the others a tick
    // apart; released at the last unless held.
    void Script(const std::vector<Point>& path, bool release = true) {
        // The first point is set at once and the others become timed steps. A path of n points
        // gives n - 1 moves, and the release comes one tick after the last of them.
        EventQueueSetMouse(Global(path.front()));
        EventQueueSetButton(true);
        steps_.clear();
        for (size_t i = 1; i < path.size(); i++) steps_.push_back(PointerStep{1, Global(path[i]), true});
        if (release) steps_.push_back(PointerStep{1, Global(path.back()), false});
        // The queue is given a pointer to the steps, so they live in a member and not in a local.
        // The next Script call replaces them.
        EventQueueScriptPointer(steps_.data(), int(steps_.size()));
    }
    // Posts a key press for a given tick, which may lie ahead, so a key can arrive in the middle
    // of a scripted drag.
    static void PostKey(uint8_t character, uint32_t tick, uint16_t modifiers = 0) {
        EventQueuePostAt(ToolboxEvent{kKeyDown, character, tick, Point{}, modifiers}, tick);
    }
    // Press and release carry the same tick and place, so the click holds no movement.
    void PostClick(Point view) {
        const Point where = Global(view);
        EventQueuePost(ToolboxEvent{kMouseDown, 0, TbxTickCount(), where, 0});
        EventQueuePost(ToolboxEvent{kMouseUp, 0, TbxTickCount(), where, kButtonUp});
    }
    // Takes edges in points with y downward and turns them into units. The selection group is
    // rebuilt after the flag is set, so that the group and the objects' flags agree before a test
    // clicks.
    Handle AddRectangle(double left, double top, double right, double bottom, bool selected) {
        const UnitsRect r{int32_t(-top * P), int32_t(left * P), int32_t(-bottom * P), int32_t(right * P)};
        Handle shape = 0;
        EXPECT_EQ(CreateShapeObject(area, &r, 0, &shape), noErr);
        ApplyCurrentAttributes(area, shape);
        // The list is counted before the shape is appended, so the first shape gets 1.
        SetObjectId(shape, ObjectListCount(area->objectList) + 1);
        EXPECT_EQ(AppendObjectToList(shape, area->objectList), noErr);
        SetObjectSelected(shape, selected);
        RebuildSelectionGroup(area);
        return shape;
    }
    Handle LastObject() const {
        const int16_t n = ObjectListCount(area->objectList);
        return n ? ObjectListAt(area->objectList, int16_t(n - 1)) : Handle(0);
    }
    // The whole composed screen, for comparing the picture before and after a tracking.
    static std::vector<uint32_t> WindowPixels() {
        Surface screen;
        EXPECT_TRUE(ComposeScreen(screen));
        return screen.pixels;
    }
    void UseTool(int16_t tool) { area->Put<int8_t>(kSetCurrentTool, int8_t(tool)); }

    // Members are built in this order and destroyed in reverse, so the resource file is there
    // before the chart starts and until it has stopped.
    EngineResourceFile resources;
    StartedChart chart;
    Handle handle_ = 0;
    ChartArea* area = nullptr;
    std::vector<PointerStep> steps_;
    bool wasManual_ = false;
};

TEST_F(MouseTrackingTest, ShapesFollowTheirLocksAndTheSizeLimit) {
    struct Case {
        std::string name;
        std::vector<std::pair<double, double>> path; // points, the last twice (the release)
        std::vector<uint32_t> hTicks;                // H pressed this many ticks in
        double left, top, right, bottom;
    } cases[] = {
        {"H keeps left and right", {{100, 100}, {150, 120}, {160, 130}, {250, 180}, {250, 180}}, {3}, 100, 100, 160, 180},
        {"H again releases them", {{100, 100}, {150, 120}, {160, 130}, {200, 150}, {250, 180}, {250, 180}}, {3, 4}, 100,
         100, 250, 180},
        {"8000 points wide ends at 7776", {{10, 10}, {20, 20}, {8010, 40}, {8010, 40}}, {}, 10, 10, 7786, 40},
    };
    for (const Case& c : cases) {
        // Set for each case, because the tool goes back to the arrow after every shape.
        UseTool(3);
        std::vector<Point> path;
        for (const auto& [x, y] : c.path) path.push_back(At(x, y));
        const uint32_t start = TbxTickCount();
        // The table gives the release point twice, but Script adds the release itself, so the last
        // entry is left out.
        Script(std::vector<Point>(path.begin(), path.end() - 1));
        // In the first case H comes on tick 3. The right edge stays at 160, where tick 2 put it,
        // while the bottom still follows the pointer to 180. A second H on tick 4 frees the edges,
        // and the right one reaches 250.
        for (uint32_t t : c.hTicks) PostKey('h', start + t);
        const int16_t before = ObjectListCount(area->objectList);
        ClickInPage(area, path.front(), 0);
        ASSERT_EQ(ObjectListCount(area->objectList), before + 1) << c.name;
        const Handle made = LastObject();
        const UnitsRect r = GetObjectRect(made);
        EXPECT_EQ(ObjectKind(made), kObjectRectangle) << c.name;
        EXPECT_EQ(r.left, int32_t(c.left * P)) << c.name;
        // In the wide case the pointer goes to 8010, but the edge stops at 10 + 7776 = 7786.
        EXPECT_EQ(r.right, int32_t(c.right * P)) << c.name;
        EXPECT_EQ(r.top, int32_t(-c.top * P)) << c.name;
        EXPECT_EQ(r.bottom, int32_t(-c.bottom * P)) << c.name;
        EXPECT_TRUE(ObjectFlags(made) & kObjectSelected) << c.name;
        EXPECT_EQ(area->undoKind, kUndoAdd) << c.name;
        EXPECT_EQ(area->actionCode, 5) << c.name;
        EXPECT_EQ(area->Get<int8_t>(kSetCurrentTool), 0) << "the arrow again: " << c.name;
        EventQueueReset();
    }
}

TEST_F(MouseTrackingTest, PolygonsEndByClicksAndKeys) {
    enum Step { kClick, kEnter, kOptionEnter, kBackspace };
    struct Case {
        std::string name;
        Fixed zoom;
        std::vector<std::pair<Step, std::pair<double, double>>> steps;
        // Counts the starting point at (100, 100) too. A click that closes the polygon adds no
        // vertex, and at 200 % the repeated click ends it without adding one: start, two corners
        // and (102, 102) make 4.
        int points; // 0: none made
        bool closed;
    } cases[] = {
        {"2 points from the first closes it",
         kZoom100, {{kClick, {200, 100}}, {kClick, {200, 200}}, {kClick, {102, 102}}}, 3, true},
        {"at 200 % the same click adds a vertex",
         2 * kZoom100, {{kClick, {200, 100}}, {kClick, {200, 200}}, {kClick, {102, 102}}, {kClick, {102, 102}}}, 4,
         false},
        {"Enter with Option closes", kZoom100, {{kClick, {200, 100}}, {kClick, {200, 200}}, {kOptionEnter, {}}}, 3, true},
        {"Enter leaves it open", kZoom100, {{kClick, {200, 100}}, {kClick, {200, 200}}, {kEnter, {}}}, 3, false},
        {"Backspace with the first point alone", kZoom100, {{kBackspace, {}}}, 0, false},
        {"Backspace takes the last point back",
         kZoom100, {{kClick, {200, 100}}, {kClick, {300, 300}}, {kBackspace, {}}, {kClick, {200, 200}}, {kEnter, {}}}, 3,
         false},
        {"two points make nothing", kZoom100, {{kClick, {200, 100}}, {kEnter, {}}}, 0, false},
    };
    for (const Case& c : cases) {
        // The zoom is set before any position is worked out, as At converts with it. Two points
        // are twice as many pixels at 200 %, so the same click no longer counts as being on the
        // first point.
        SetAreaZoom(area, c.zoom);
        UseTool(6);
        const Point first = At(100, 100);
        // Taken before the tracking, so that a polygon given up can be shown to have erased its
        // lines.
        const std::vector<uint32_t> before = WindowPixels();
        // Just the first press and release come from the pointer; the later corners and keys wait
        // in the event queue and are taken in the order posted.
        Script({first, first});
        for (const auto& [step, at] : c.steps) {
            switch (step) {
            case kClick: PostClick(At(at.first, at.second)); break;
            case kEnter: PostKey(3, TbxTickCount()); break;
            case kOptionEnter: PostKey(3, TbxTickCount(), kOptionKey); break;
            case kBackspace: PostKey(8, TbxTickCount()); break;
            }
        }
        const int16_t count = ObjectListCount(area->objectList);
        ClickInPage(area, first, 0);
        if (!c.points) {
            EXPECT_EQ(ObjectListCount(area->objectList), count) << c.name;
            EXPECT_EQ(WindowPixels(), before) << "no trace left: " << c.name;
        } else {
            ASSERT_EQ(ObjectListCount(area->objectList), count + 1) << c.name;
            const Handle polygon = LastObject();
            ASSERT_EQ(ObjectKind(polygon), kObjectPolygon) << c.name;
            // The object keeps its point list as a handle stored in a 32-bit field.
            EXPECT_EQ(PointCount(Handle(ObjectGet<int32_t>(polygon, kPolyPoints))), c.points) << c.name;
            EXPECT_EQ((ObjectFlags(polygon) & kObjectClosed) != 0, c.closed) << c.name;
        }
        EventQueueReset();
        // A finished polygon is selected; the next case should start with no selection.
        DeselectAll(area);
    }
}

TEST_F(MouseTrackingTest, ATextClickMakesABoxWhoseFirstBaselinePassesThroughIt) {
    UseTool(1);
    const Point click = At(120, 80);
    Script({click, click});
    ClickInPage(area, click, 0);
    const Handle text = area->editedText;
    ASSERT_NE(text, 0u);
    EXPECT_EQ(ObjectKind(text), kObjectText);
    EXPECT_TRUE(ObjectFlags(text) & kObjectSelected);
    const UnitsRect r = GetObjectRect(text);
    EXPECT_EQ(r.left, 120 * P);
    EXPECT_EQ(r.right - r.left, 200 * P);
    // The font, size and style lie two bytes apart in the area's settings. They are set in the
    // port so that the ascent is measured with the font of the new text.
    TbxTextFont(area->Get<int16_t>(kSetTextFont));
    TbxTextSize(area->Get<int16_t>(kSetTextFont + 2));
    TbxTextFace(area->Get<int16_t>(kSetTextFont + 4));
    FontInfo font{};
    TbxGetFontInfo(&font);
    ASSERT_GT(font.ascent, 0);
    // The ascent is added because y counts upward in units.
    EXPECT_EQ(r.top, -80 * P + font.ascent * P) << "the box's top an ascent above the click";
    EXPECT_EQ(area->actionCode, 5);
}

TEST_F(MouseTrackingTest, ADraggedSelectionStopsWhereAnObjectWouldLeaveThePage) {
    const Handle near = AddRectangle(700, 100, 780, 200, true);
    const Handle other = AddRectangle(300, 100, 350, 200, true);
    UseTool(0);
    // The pointer goes 200 points right and 10 down. The right-hand object starts at 700 and may
    // move by 100 before its left edge meets the page's edge at 800, so the whole selection moves
    // by 100 and the other goes from 300 to 400. The move down is not limited.
    Script({At(720, 150), At(800, 150), At(920, 160)});
    ClickInPage(area, At(720, 150), 0);
    EXPECT_EQ(GetObjectRect(near).left, 800 * P) << "its left edge on the page's right edge";
    EXPECT_EQ(GetObjectRect(other).left, 400 * P);
    EXPECT_EQ(GetObjectRect(near).top, -110 * P);
    EXPECT_EQ(area->undoKind, kUndoMove);
    EXPECT_EQ(area->actionCode, 8);
    UndoOrRedo(area);
    EXPECT_EQ(GetObjectRect(near).left, 700 * P);
}

TEST_F(MouseTrackingTest, ShiftClickingASelectedObjectDeselectsItWithoutAMove) {
    const Handle shape = AddRectangle(100, 100, 200, 200, true);
    UseTool(0);
    // The pointer moves 30 points right before the release, enough to show that deselecting does
    // not start a drag.
    Script({At(150, 150), At(180, 170)});
    ClickInPage(area, At(150, 150), kShiftKey);
    EXPECT_FALSE(ObjectFlags(shape) & kObjectSelected);
    EXPECT_EQ(GetObjectRect(shape).left, 100 * P);
    EXPECT_EQ(GetSelectionList(area), 0u);
}

TEST_F(MouseTrackingTest, ALineEndDraggedOntoTheOtherLeavesAPointOnEachAxis) {
    struct Case {
        std::pair<double, double> first, second;
        int32_t dx, dy; // the moved end from the fixed one (units, y upward)
    } cases[] = {{{100, 100}, {200, 150}, P, P}, {{100, 100}, {200, 100}, P, 0}};
    for (const Case& c : cases) {
        Handle line = 0;
        ASSERT_EQ(CreateLineObject(area, UnitsPoint{int32_t(-c.first.second * P), int32_t(c.first.first * P)},
                                   UnitsPoint{int32_t(-c.second.second * P), int32_t(c.second.first * P)}, &line),
                  noErr);
        ASSERT_EQ(AppendObjectToList(line, area->objectList), noErr);
        // Lines of earlier cases are still in the list, so just the new one is selected before the
        // group is rebuilt.
        DeselectAll(area);
        SetObjectSelected(line, true);
        RebuildSelectionGroup(area);
        UseTool(0);
        const Point end = At(c.second.first, c.second.second);
        Script({end, At(150, 120), At(c.first.first, c.first.second)});
        ClickInPage(area, end, 0);
        const UnitsPoint fixed = GetReshapePoint(line, 1), moved = GetReshapePoint(line, 2);
        // The second end is dropped exactly on the first, yet a gap of one point stays. The
        // sloping line's end came from below and is left one point to the right and one above. The
        // horizontal line keeps a gap in x alone.
        EXPECT_EQ(moved.x - fixed.x, c.dx);
        EXPECT_EQ(moved.y - fixed.y, c.dy);
        EXPECT_EQ(area->undoKind, kUndoReshape);
        EXPECT_EQ(area->actionCode, 13);
        EventQueueReset();
    }
}

TEST_F(MouseTrackingTest, TheBandRedrawsAtMostEveryFiveTicksAndNotWhileTheMouseStands) {
    const Handle inside = AddRectangle(120, 120, 140, 140, false);
    const Handle outside = AddRectangle(300, 300, 340, 340, false);
    UseTool(0);
    std::vector<Point> path{At(100, 100)};
    // Thirty ticks of movement, two points each, take the band from (100, 100) to (160, 160). That
    // encloses the first rectangle and stays clear of the second. Thirty ticks at rest follow.
    for (int i = 1; i <= 30; i++) path.push_back(At(100 + 2 * i, 100 + 2 * i));
    for (int i = 0; i < 30; i++) path.push_back(path.back());
    Script(path);
    // The counter keeps running, so the difference belongs to this drag alone.
    const int before = RubberBandDrawings();
    ClickInPage(area, path.front(), 0);
    const int drawings = RubberBandDrawings() - before;
    EXPECT_GE(drawings, 2 * 2);
    // Thirty moving ticks at one redraw in five give 6, and one more for the start makes 7, or 14
    // drawings with the erasing. Redrawing at rest as well would come to about 24 and fail.
    EXPECT_LE(drawings, 2 * (30 / 5 + 1)) << "each drawing is erased by another";
    EXPECT_TRUE(ObjectFlags(inside) & kObjectSelected);
    EXPECT_FALSE(ObjectFlags(outside) & kObjectSelected);
    // A click in empty space deselects everything.
    Script({At(500, 500), At(500, 500)});
    ClickInPage(area, At(500, 500), 0);
    EXPECT_FALSE(ObjectFlags(inside) & kObjectSelected);
}

} // namespace
