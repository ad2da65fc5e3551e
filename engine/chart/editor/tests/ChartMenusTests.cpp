// The editor's menus: a choice handed to the application's menu method or
// carried out, the items a selection enables, a restricted area, and the
// marks of the line width.
#include "engine/chart/editor/ChartMenus.h"

#include "engine/chart/component/ChartGlobals.h"
#include "engine/chart/objects/Attributes.h"
#include "engine/chart/component/EngineCalls.h"
#include "engine/chart/objects/DrawingObjects.h"
#include "engine/chart/objects/ObjectFlags.h"
#include "engine/chart/objects/Selection.h"
#include "engine/chart/objects/ShapeGeometry.h"
#include "engine/chart/objects/Undo.h"
#include "engine/chart/tests/ChartTestSupport.h"
#include "engine/chart/tests/TestArea.h"
#include "platform/screen/EventQueue.h"
#include "platform/win32/Input.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr int32_t P = 1024;

std::vector<int32_t>& MethodArguments() {
    static std::vector<int32_t> arguments;
    return arguments;
}
void AnswerMethodNumber(EngineCallbackBlock* block) { block->long1.Set(5); }
void ReadMethodArguments(EngineCallbackBlock* block) {
    const Handle values = block->handle.GetHandle();
    for (int16_t i = 1; i <= int16_t(block->long2.Get()); i++)
        MethodArguments().push_back(GetHostValueAt(values, i)->Read<int32_t>(kValuePayload));
}

class ChartMenusTest : public ::testing::Test {
protected:
    void SetUp() override {
        area = NewArea();
        ASSERT_EQ(NewObjectList(0, &area->objectList), noErr);
        MethodArguments().clear();
    }
    void TearDown() override {
        DiscardChartUndo(area.get());
        DisposeGroupShell(area.get(), &area->selectionGroup);
        DisposeObjectList(area.get(), &area->objectList);
        ChartState()->commandSource = kCommandFromNothing;
    }
    Handle Add(Handle object) {
        SetObjectId(object, ObjectListCount(area->objectList) + 1);
        EXPECT_EQ(AppendObjectToList(object, area->objectList), noErr);
        return object;
    }
    Handle AddRectangle() {
        const UnitsRect r{-10 * P, 10 * P, -40 * P, 60 * P};
        Handle h = 0;
        EXPECT_EQ(CreateShapeObject(area.get(), &r, 0, &h), noErr);
        return Add(h);
    }
    Handle AddLine() {
        Handle h = 0;
        EXPECT_EQ(CreateLineObject(area.get(), UnitsPoint{10 * P, -50 * P}, UnitsPoint{90 * P, -80 * P}, &h), noErr);
        return Add(h);
    }
    void SelectAllObjects() {
        for (int16_t i = 0; i < ObjectListCount(area->objectList); i++)
            SetObjectSelected(ObjectListAt(area->objectList, i), true);
        RebuildSelectionGroup(area.get());
    }
    int32_t PenWidthOf(Handle object) { return ObjectGet<int16_t>(object, kShapePen + kPenWidth); }

    EngineResourceFile resources;
    StartedChart chart;
    std::unique_ptr<ChartArea> area;
};

TEST_F(ChartMenusTest, AMenuMethodTakesTheChoiceUnlessALanguageCommandMadeIt) {
    EngineRecorder engine{117, 118};
    engine.Answer(117, AnswerMethodNumber);
    engine.Answer(118, ReadMethodArguments);
    const Handle rectangle = AddRectangle();
    SelectAllObjects();
    const int32_t before = PenWidthOf(rectangle);
    std::memcpy(area->menuMethod, "\x07OnMenus", 8);

    ChartState()->commandSource = kCommandFromMenu;
    EXPECT_EQ(GetMenuHandler(area.get(), 23, 5), 0);
    EXPECT_EQ(MethodArguments(), (std::vector<int32_t>{0, 22005, 0})) << "area, (menu - 1) x 1000 + item, modifiers";
    EXPECT_EQ(PenWidthOf(rectangle), before) << "the built-in action does not run";

    ChartState()->commandSource = kCommandFromRoutine;
    EXPECT_EQ(GetMenuHandler(area.get(), 23, 5), 0);
    EXPECT_EQ(MethodArguments().size(), 3u);
    EXPECT_EQ(PenWidthOf(rectangle), 6144) << "a language command runs it";
    EXPECT_EQ(GetMenuHandler(area.get(), 26, 1), 3);
    EXPECT_EQ(GetMenuHandler(area.get(), 0, 1), 3);
}

TEST_F(ChartMenusTest, CommandCodesForTheApplication) {
    struct Case {
        int16_t menu, item;
        int32_t code;
    } cases[] = {{1, 3, 50003}, {2, 1, 1001}, {2, 3, 1013}, {2, 9, 9}, {2, 14, 1012},
                 {5, 1, 4001},  {5, 6, 0},    {5, 11, 4014}, {5, 3, 3},  {25, 9, 24009}};
    for (const Case& c : cases) EXPECT_EQ(MenuCommandCode(area.get(), c.menu, c.item), c.code) << c.menu << "/" << c.item;
}

TEST_F(ChartMenusTest, ALineAndARectangleEnableThePenAndFillMenus) {
    AddRectangle();
    AddLine();
    SelectAllObjects();
    UpdateEditorMenus(area.get());
    for (int16_t menu : {19, 20, 21, 22, 23, 24}) EXPECT_TRUE(MenuItemEnabled(area.get(), menu, 0)) << menu;
    EXPECT_TRUE(MenuItemEnabled(area.get(), 25, 8)) << "two objects can be grouped";
    EXPECT_FALSE(MenuItemEnabled(area.get(), 25, 9)) << "no group to ungroup";
    EXPECT_FALSE(MenuItemEnabled(area.get(), 5, 2)) << "no chart";

    // The rectangle alone takes no line ends.
    SetObjectSelected(ObjectListAt(area->objectList, 1), false);
    RebuildSelectionGroup(area.get());
    UpdateEditorMenus(area.get());
    EXPECT_FALSE(MenuItemEnabled(area.get(), 24, 0));
    EXPECT_TRUE(MenuItemEnabled(area.get(), 19, 0));
}

TEST_F(ChartMenusTest, ARestrictedAreaKeepsWhatTheApplicationDoesNotAllow) {
    area->menusRestricted = 1;
    area->menuStates[3][1] = 0x1 | 1 << 4;
    SetMenuItemEnabled(area.get(), 3, 3, true);
    SetMenuItemEnabled(area.get(), 3, 4, true);
    EXPECT_FALSE(MenuItemEnabled(area.get(), 3, 3));
    EXPECT_TRUE(MenuItemEnabled(area.get(), 3, 4));
}

TEST_F(ChartMenusTest, TheLineWidthMarkFollowsTheSelection) {
    const Handle rectangle = AddRectangle();
    const Handle line = AddLine();
    SelectAllObjects();
    struct Case {
        int16_t first, second;
        int16_t marked;
    } cases[] = {{1024, 1024, 2}, {6144, 6144, 5}, {1500, 1500, 6}, {1024, 2048, 0}};
    for (const Case& c : cases) {
        ObjectPut<int16_t>(rectangle, kShapePen + kPenWidth, c.first);
        ObjectPut<int16_t>(line, kShapePen + kPenWidth, c.second);
        UpdateEditorMenus(area.get());
        EXPECT_EQ(MarkedMenuItem(area.get(), 23), c.marked) << c.first << " " << c.second;
    }
}

TEST_F(ChartMenusTest, EditMenuSelectsAllClearsAndUndoes) {
    AddRectangle();
    AddLine();
    ChartState()->commandSource = kCommandFromMenu;
    GetMenuHandler(area.get(), 3, 9);
    ASSERT_TRUE(GetSelectionList(area.get()));
    EXPECT_EQ(ObjectListCount(GetSelectionList(area.get())), 2) << "Select All";
    EXPECT_TRUE(MenuItemEnabled(area.get(), 3, 6)) << "Clear follows the selection";
    GetMenuHandler(area.get(), 3, 6);
    int live = 0;
    for (int16_t i = 0; i < ObjectListCount(area->objectList); i++)
        live += !(ObjectFlags(ObjectListAt(area->objectList, i)) & kObjectDeleted);
    EXPECT_EQ(live, 0) << "Clear";
    EXPECT_EQ(area->undoKind, kUndoClear);
    EXPECT_TRUE(MenuItemEnabled(area.get(), 3, 1)) << "Undo is offered";
    GetMenuHandler(area.get(), 3, 1);
    live = 0;
    for (int16_t i = 0; i < ObjectListCount(area->objectList); i++)
        live += !(ObjectFlags(ObjectListAt(area->objectList, i)) & kObjectDeleted);
    EXPECT_EQ(live, 2) << "Undo brings both back";
}

TEST_F(ChartMenusTest, UngroupWithShiftTakesEveryLevelApart) {
    for (bool shift : {false, true}) {
        DisposeObjectList(area.get(), &area->objectList);
        ASSERT_EQ(NewObjectList(0, &area->objectList), noErr);
        for (int i = 0; i < 4; i++) AddRectangle();
        // Three nested groups: ((r0 r1) r2) r3.
        for (int last = 1; last <= 3; last++) {
            SetObjectSelected(ObjectListAt(area->objectList, 0), true);
            SetObjectSelected(ObjectListAt(area->objectList, int16_t(ObjectListCount(area->objectList) - 1)), true);
            RebuildSelectionGroup(area.get());
            GroupSelection(area.get());
            DeselectAll(area.get());
        }
        ASSERT_EQ(ObjectListCount(area->objectList), 1);
        SelectAllObjects();
        EventQueueSetKey(win32::VK_SHIFT, shift);
        ChartState()->commandSource = kCommandFromMenu;
        GetMenuHandler(area.get(), 25, 9);
        EventQueueSetKey(win32::VK_SHIFT, false);
        int groups = 0;
        for (int16_t i = 0; i < ObjectListCount(area->objectList); i++)
            groups += ObjectKind(ObjectListAt(area->objectList, i)) == kObjectGroup;
        EXPECT_EQ(ObjectListCount(area->objectList), shift ? 4 : 2) << shift;
        EXPECT_EQ(groups, shift ? 0 : 1) << shift;
        DiscardChartUndo(area.get());
        DisposeGroupShell(area.get(), &area->selectionGroup);
    }
}

} // namespace
