// The editor's menus: a choice handed to the application's menu method or
// carried out, the items a selection enables, a restricted area, and the
// marks of the line width.
#include "engine/chart/editor/ChartMenus.h"

#include "engine/chart/charts/tests/ChartData.h"
#include "engine/chart/component/ChartErrors.h"
#include "engine/chart/component/ChartGlobals.h"
#include "engine/chart/component/ChartUtilities.h"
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
#include "platform/toolbox/Devices.h"
#include "platform/toolbox/MenuItemText.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Resources.h"
#include "platform/win32/Input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One point in drawing units; the pen widths in these tests are in the same units, so 6144 is 6
// points.
constexpr int32_t P = 1024;

// The engine's answers are plain functions that cannot reach the fixture, so the arguments are
// gathered here. They pile up over calls, which is why SetUp clears them.
std::vector<int32_t>& MethodArguments() {
    static std::vector<int32_t> arguments;
    return arguments;
}
// Gives the application's menu method a number, so that the menu code finds a method to call.
void AnswerMethodNumber(EngineCallbackBlock* block) { block->long1.Set(5); }
void ReadMethodArguments(EngineCallbackBlock* block) {
    const Handle values = block->handle.GetHandle();
    // The arguments count from 1, and long2 says how many there are. Each is read as a 32-bit
    // integer, so this answer suits only methods that get whole numbers.
    for (int16_t i = 1; i <= int16_t(block->long2.Get()); i++)
        MethodArguments().push_back(GetHostValueAt(values, i)->Read<int32_t>(kValuePayload));
}

// These tests need no window: menu choices go straight to GetMenuHandler, and UpdateEditorMenus
// works out the states and marks from the selection. Objects made by the helpers belong to the
// area's list and are freed with it.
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
        // The source of a command is kept in the chart state and not in the area, so it is set
        // back for the code that runs after this test.
        ChartState()->commandSource = kCommandFromNothing;
    }
    Handle Add(Handle object) {
        // The id is the object's place in the list counted from 1, taken before the object is
        // appended: the first one gets 0 + 1.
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
    // Flags every object in the list, then rebuilds the selection group once from the flags. A
    // test that changes a flag by hand has to rebuild the group as well.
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
    // Selector 117 asks for the method's number and 118 runs it; the answer to 118 records what
    // the method was given.
    EngineRecorder engine{117, 118};
    engine.Answer(117, AnswerMethodNumber);
    engine.Answer(118, ReadMethodArguments);
    const Handle rectangle = AddRectangle();
    SelectAllObjects();
    const int32_t before = PenWidthOf(rectangle);
    // A Pascal string of seven letters, eight bytes with its length. An area that names a menu
    // method hands it the choices made from the menus.
    std::memcpy(area->menuMethod, "\x07OnMenus", 8);

    ChartState()->commandSource = kCommandFromMenu;
    // Menu 23 and item 5 become (23 - 1) x 1000 + 5 = 22005. The pen width stays as it was because
    // the method takes the place of the built-in action.
    EXPECT_EQ(GetMenuHandler(area.get(), 23, 5), 0);
    EXPECT_EQ(MethodArguments(), (std::vector<int32_t>{0, 22005, 0})) << "area, (menu - 1) x 1000 + item, modifiers";
    EXPECT_EQ(PenWidthOf(rectangle), before) << "the built-in action does not run";

    // The same choice made by a language command goes past the method: the arguments stay at the
    // three of the first call, and the pen becomes 6144 units wide.
    ChartState()->commandSource = kCommandFromRoutine;
    EXPECT_EQ(GetMenuHandler(area.get(), 23, 5), 0);
    EXPECT_EQ(MethodArguments().size(), 3u);
    EXPECT_EQ(PenWidthOf(rectangle), 6144) << "a language command runs it";
    // Menus count from 1 to 25, so 26 and 0 are both turned down with 3.
    EXPECT_EQ(GetMenuHandler(area.get(), 26, 1), 3);
    EXPECT_EQ(GetMenuHandler(area.get(), 0, 1), 3);
}

// The plain rule is (menu - 1) x 1000 + item, as in 2/1 giving 1001 and 25/9 giving 24009. The
// other cases pin codes that depart from it: 2/3 gives 1013 and not 1003, 5/11 gives 4014, 2/9 and
// 5/3 give the bare item number, and 5/6 gives 0.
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
    // Item 0 stands for the menu as a whole.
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
    // In a restricted area this second word holds what the application allows: bit 0 for the menu
    // and bit 4 for item 4. Item 3 has no bit, so the request to enable it has no effect, while
    // the one for item 4 goes through.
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
    // 1024 and 6144 are widths the menu lists, at items 2 and 5. 1500 is not listed and marks item
    // 6, the one for other widths; two objects with different widths leave no mark, given as 0.
    struct Case {
        int16_t first, second;
        int16_t marked;
    } cases[] = {{1024, 1024, 2}, {6144, 6144, 5}, {1500, 1500, 6}, {1024, 2048, 0}};
    for (const Case& c : cases) {
        // The widths are written straight into the objects, past the menu commands, so the mark
        // can only come from what UpdateEditorMenus reads.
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
    // The test does not call UpdateEditorMenus itself: the handler has to bring the menus up to
    // date after the choice.
    EXPECT_TRUE(MenuItemEnabled(area.get(), 3, 6)) << "Clear follows the selection";
    GetMenuHandler(area.get(), 3, 6);
    int live = 0;
    // Clear marks objects as deleted and leaves them in the list, which is how Undo can bring them
    // back. The list's length would therefore say nothing, and the objects without the flag are
    // counted.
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
        // Each round starts from a new list, since ungrouping has changed the objects of the round
        // before.
        DisposeObjectList(area.get(), &area->objectList);
        ASSERT_EQ(NewObjectList(0, &area->objectList), noErr);
        for (int i = 0; i < 4; i++) AddRectangle();
        // Three nested groups: ((r0 r1) r2) r3.
        for (int last = 1; last <= 3; last++) {
            // Each turn joins the first and the last object of the list, so the list shrinks from
            // 4 to 3, 2 and 1. Deselecting at the end of a turn keeps the next group to just the
            // two objects chosen for it.
            SetObjectSelected(ObjectListAt(area->objectList, 0), true);
            SetObjectSelected(ObjectListAt(area->objectList, int16_t(ObjectListCount(area->objectList) - 1)), true);
            RebuildSelectionGroup(area.get());
            GroupSelection(area.get());
            DeselectAll(area.get());
        }
        ASSERT_EQ(ObjectListCount(area->objectList), 1);
        SelectAllObjects();
        // GetMenuHandler takes no modifiers, so Shift is given through the key state and released
        // right after the choice.
        EventQueueSetKey(win32::VK_SHIFT, shift);
        ChartState()->commandSource = kCommandFromMenu;
        GetMenuHandler(area.get(), 25, 9);
        EventQueueSetKey(win32::VK_SHIFT, false);
        int groups = 0;
        for (int16_t i = 0; i < ObjectListCount(area->objectList); i++)
            groups += ObjectKind(ObjectListAt(area->objectList, i)) == kObjectGroup;
        // Without Shift only the outer group opens and leaves two objects, one of them still a
        // group. With Shift all four rectangles stand alone again.
        EXPECT_EQ(ObjectListCount(area->objectList), shift ? 4 : 2) << shift;
        EXPECT_EQ(groups, shift ? 0 : 1) << shift;
        DiscardChartUndo(area.get());
        DisposeGroupShell(area.get(), &area->selectionGroup);
    }
}

// The marks of the text, fill and line menus follow the selection: font,
// size (the other-size item for a size the menu lacks, none when mixed),
// the style's checks, the colours' palette cells and the patterns; with
// nothing selected the area's own attributes carry the default mark.
TEST_F(ChartMenusTest, TheAttributeMenusMarkWhatTheSelectionHas) {
    ChartArea* a = area.get();
    a->active = 1; // the real menus follow the area's marks
    // Each pattern takes eight bytes. Giving each one a different first byte makes them distinct,
    // so a mark can be traced to a single pattern.
    for (int n = 0; n < kAreaPatternCount; n++) {
        a->settings[kSetFillPatterns + 8 * n] = uint8_t(n + 1);
        a->settings[kSetPenPatterns + 8 * n] = uint8_t(n + 1);
    }
    const Handle fonts = ChartState()->menus[7], sizes = ChartState()->menus[8];
    uint8_t fontName[256];
    // The font is taken from the menu's second item and turned into its number, so the test does
    // not depend on which fonts there are.
    TbxGetMenuItemText(fonts, 2, fontName);
    int16_t font = 0;
    TbxGetFNum(fontName, &font);
    const Handle text = Add(NewTestTextObject(a, "Sales", UnitsRect{-10 * P, 10 * P, -30 * P, 120 * P}));
    AddRectangle();
    SelectAllObjects();
    uint32_t cell5 = 0;
    // One palette colour is used for text, fill and pen, so the three colour menus must all mark
    // item 5.
    ASSERT_TRUE(GetPaletteColor(a, 5, &cell5));
    ::TextStyle style{};
    style.tsFont = font;
    style.tsSize = 14;
    style.tsFace = kBold | kItalic;
    UnpackRGB(cell5, &style.tsColor);
    SetTextStyleCommand(a, kTEDoAll, &style);
    SetFillPatternCommand(a, 2, 4);
    SetFillColorCommand(a, int32_t(cell5));
    SetPenSolidCommand(a, 10000);
    SetPenColorCommand(a, int32_t(cell5));
    UpdateEditorMenus(a);
    EXPECT_EQ(MarkedMenuItem(a, 8), 2) << "the font";
    EXPECT_EQ(MarkedMenuItem(a, 9), 4) << "14, the fourth size";
    // Bit n stands for item n of the style menu, and several can be set at once: bold is item 2
    // and italic item 3.
    EXPECT_EQ(a->menuStates[10][2], 1 << 2 | 1 << 3) << "bold and italic";
    for (int16_t menu : {11, 20, 22}) EXPECT_EQ(MarkedMenuItem(a, menu), 5) << "palette cell 5 in menu " << menu;
    EXPECT_EQ(MarkedMenuItem(a, 19), 7) << "the area's fill pattern 4";
    EXPECT_EQ(MarkedMenuItem(a, 21), 3) << "solid";
    int16_t mark = 0, itemStyle = 0;
    // The area's own marks were checked above; this looks at the real menu, which follows them
    // because the area is active.
    TbxGetItemMark(sizes, 4, &mark);
    EXPECT_EQ(mark, kCheckMark);
    TbxGetItemStyle(sizes, 1, &itemStyle);
    EXPECT_EQ(itemStyle, kOutline) << "the font has every size";
    TbxGetItemStyle(sizes, TbxCountMItems(sizes), &itemStyle);
    EXPECT_EQ(itemStyle, 0) << "the other-size item names no size";

    // A size the menu lacks marks the last item; sizes that differ, none;
    // plain marks the first style item alone; no fill hides the colour.
    style.tsSize = 13;
    style.tsFace = 0;
    // Only size and face are named in the mask, so the font and the colour of the text stay as
    // they were.
    SetTextStyleCommand(a, kTEDoSize | kTEDoFace, &style);
    SetFillPatternCommand(a, 0, 0);
    UpdateEditorMenus(a);
    EXPECT_EQ(MarkedMenuItem(a, 9), TbxCountMItems(sizes));
    // Plain is item 1. Its bit has to replace those of bold and italic and not join them.
    EXPECT_EQ(a->menuStates[10][2], 1 << 1);
    EXPECT_EQ(MarkedMenuItem(a, 19), 1);
    EXPECT_EQ(MarkedMenuItem(a, 20), 0);
    // The new text has neither the size nor the colour given to the first one, so with both
    // selected there is no single value to mark.
    const Handle second = Add(NewTestTextObject(a, "Costs", UnitsRect{-60 * P, 10 * P, -80 * P, 120 * P}));
    SetObjectSelected(second, true);
    RebuildSelectionGroup(a);
    UpdateEditorMenus(a);
    EXPECT_EQ(MarkedMenuItem(a, 9), 0) << "mixed sizes";
    EXPECT_EQ(MarkedMenuItem(a, 11), 0) << "mixed colours";

    // Seven basic colours and "other" while the palettes show 8 colours.
    const int16_t colours = ChartState()->paletteColorCount;
    // The number of palette colours is shared state: the old value is kept above and put back once
    // these checks are done.
    ChartState()->paletteColorCount = 8;
    SetObjectSelected(second, false);
    RebuildSelectionGroup(a);
    SetFillPatternCommand(a, 2, 4);
    // The basic colours count from 0 and the menu's items from 1, so entry 1 marks item 2.
    SetFillColorCommand(a, int32_t(ChartState()->basicColors[1]));
    SetPenColorCommand(a, 0x12345600);
    UpdateEditorMenus(a);
    EXPECT_EQ(MarkedMenuItem(a, 20), 2) << "red";
    EXPECT_EQ(MarkedMenuItem(a, 22), 8) << "any other colour";
    ChartState()->paletteColorCount = colours;

    // Nothing selected: the area's own attributes, with the default mark.
    DeselectAll(a);
    // The area's text attributes lie one after the other, two bytes each: the font, the size at 2
    // and the style at 4.
    a->Put<int16_t>(kSetTextFont, font);
    a->Put<int16_t>(kSetTextFont + 2, 12);
    a->Put<int16_t>(kSetTextFont + 4, kUnderline);
    UpdateEditorMenus(a);
    EXPECT_EQ(MarkedMenuItem(a, 8), 2);
    EXPECT_EQ(MarkedMenuItem(a, 9), 3) << "12";
    EXPECT_EQ(a->menuStates[10][2], 1 << 4) << "underline";
    TbxGetItemMark(sizes, 3, &mark);
    // The default mark is read from a string resource, so the test looks it up there and does not
    // name a character.
    EXPECT_EQ(mark, GetCharFromResourceList(1, 14510));
    a->active = 0;
    (void)text;
}

// The axis submenus name the selected chart's axes; a three-dimensional
// chart gets the third item, which goes again with a two-dimensional one.
TEST_F(ChartMenusTest, TheAxisMenusFollowTheChartsDimensions) {
    ChartArea* a = area.get();
    a->active = 1;
    // Makes a chart of the type over two by two values and adds it to the list. Charts of earlier
    // rounds stay there, which is why each round deselects first.
    auto chartOf = [&](uint8_t type) {
        const Handle record = NewTestChart(a, kValueReal, {{10, 20}, {5, 8}}, Rect{0, 0, 200, 300}, type);
        Handle object = 0;
        const UnitsRect frame{0, 0, -200 * P, 300 * P};
        EXPECT_EQ(CreateChartObject(a, &frame, record, &object), noErr);
        return Add(object);
    };
    auto texts = [](int16_t menu) {
        std::vector<std::string> out;
        // Reads the real menu and not the area's states; menus count from 1 and the array from 0.
        const Handle real = ChartState()->menus[menu - 1];
        for (int16_t item = 1; item <= TbxCountMItems(real); item++) {
            uint8_t text[256];
            TbxGetMenuItemText(real, item, text);
            out.emplace_back(reinterpret_cast<char*>(text + 1), text[0]);
        }
        return out;
    };
    // The texts of 'STR#' 14506 the items take.
    auto entries = [](std::initializer_list<int16_t> numbers) {
        std::vector<std::string> out;
        for (int16_t n : numbers) {
            uint8_t text[256] = {0};
            TbxGetIndString(text, 14506, n);
            out.emplace_back(reinterpret_cast<char*>(text + 1), text[0]);
        }
        return out;
    };
    // The order of the cases matters: three items, then two, two and three again. The third item
    // has to be taken away after the first chart and added again for the last.
    struct Case {
        uint8_t type;
        std::vector<std::string> items;
    } cases[] = {
        {100, entries({15, 6, 7})}, // category, series and value axis
        {2, entries({15, 5})},
        {8, entries({14, 5})},      // an XY chart's X axis
        {101, entries({15, 6, 7})},
    };
    // If strings 15 and 14 were equal, the XY chart's case would pass even with the wrong first
    // item.
    ASSERT_NE(cases[0].items[0], cases[2].items[0]);
    for (const Case& c : cases) {
        const Handle chart = chartOf(c.type);
        DeselectAll(a);
        SetObjectSelected(chart, true);
        RebuildSelectionGroup(a);
        UpdateEditorMenus(a);
        // Three submenus, 15 to 17, have to name the axes alike for each chart.
        for (int16_t menu : {15, 16, 17}) EXPECT_EQ(texts(menu), c.items) << int(c.type) << " menu " << menu;
        if (c.items.size() == 3) {
            EXPECT_TRUE(TbxIsItemEnabled(ChartState()->menus[14], 3));
        }
    }
    a->active = 0;
}

} // namespace
