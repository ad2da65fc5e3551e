// Changing a selected chart's type through the Chart menu's dialog
// ("ct_ChartType", answered by a scripted user), the type submenus and the
// pop-up at a click, and what the dialog's buttons mean.
#include "engine/chart/editor/ChartTypeChanges.h"

#include "engine/chart/editor/ChartMenus.h"
#include "engine/chart/objects/ObjectFlags.h"
#include "engine/chart/objects/Selection.h"
#include "engine/chart/tests/ChartDialogFixture.h"
#include "engine/forms/dialogs/tests/DialogScreenshots.h"

#include <gtest/gtest.h>

namespace {

class ChartTypeChanges : public ChartDialogFixture {
protected:
    static int16_t TypeOf(Handle object) { return ChartBytes(ChartRecordOf(object))[kChType]; }
};

} // namespace

TEST_F(ChartTypeChanges, TheDialogShowsTheChartsButtonAndTheChoiceBecomesItsType) {
    const Handle chart = AddSelectedChart(5);
    ScriptedUser user;
    user.answer = [](win32::EngineDialog* d) {
        SaveDialogScreenshot(*d);
        return std::string("bOK");
    };
    GetMenuHandler(area, 5, 1);
    ASSERT_EQ(user.shown.size(), 1u);
    auto& shown = user.shown[0];
    EXPECT_EQ(shown.name, "ct_ChartType");
    EXPECT_EQ(shown.numbers["type3"], 1) << "a line chart with markers shows the line chart's button";
    EXPECT_EQ(shown.numbers["type1"], 0);
    EXPECT_FALSE(shown.texts["vName3"].empty()) << "each button is named";
    EXPECT_EQ(TypeOf(chart), 4) << "accepting button 3 makes a line chart";
    EXPECT_EQ(area->modified, 1);

    // Another button chosen, then cancelled: nothing changes.
    user.answer = [](win32::EngineDialog* d) {
        d->numbers["type3"] = 0;
        d->numbers["type1"] = 1;
        return std::string("bCancel");
    };
    GetMenuHandler(area, 5, 1);
    EXPECT_EQ(TypeOf(chart), 4);
    user.answer = [](win32::EngineDialog* d) {
        d->numbers["type3"] = 0;
        d->numbers["type1"] = 1;
        return std::string("bOK");
    };
    GetMenuHandler(area, 5, 1);
    EXPECT_EQ(TypeOf(chart), 2) << "button 1 is the column chart";
}

TEST_F(ChartTypeChanges, TheSubmenusAndThePopUpChangeTheType) {
    const Handle chart = AddSelectedChart(2);
    GetMenuHandler(area, 13, 3);
    EXPECT_EQ(TypeOf(chart), 4) << "menu 13 item 3 is the line chart";
    GetMenuHandler(area, 14, 1);
    EXPECT_EQ(TypeOf(chart), 4) << "a two-dimensional chart takes no three-dimensional type";

    // A two-dimensional chart asks first when the area wants it.
    area->settings[kSetAskTypeChange] = 1;
    {
        ScriptedUser user;
        user.confirm = false;
        GetMenuHandler(area, 13, 1);
        EXPECT_EQ(user.alerts.size(), 1u);
        EXPECT_EQ(TypeOf(chart), 4);
        user.confirm = true;
        GetMenuHandler(area, 13, 1);
        EXPECT_EQ(TypeOf(chart), 1);
    }
    area->settings[kSetAskTypeChange] = 0;

    // The pop-up: the responder picks the sixth line (type 7).
    class Picker final : public win32::DialogResponder {
    public:
        Picker() { win32::SetDialogResponder(this); }
        ~Picker() override { win32::SetDialogResponder(nullptr); }
        void RunFileDialog(win32::FileDialogSession*) override {}
        bool ChooseFolder(const std::string&, std::string*) override { return false; }
        bool ChooseColor(win32::COLORREF*) override { return false; }
        int32_t ChooseListItem(int32_t, const std::vector<std::string>& lines, int32_t selected) override {
            count = lines.size();
            first = selected;
            return 6;
        }
        size_t count = 0;
        int32_t first = 0;
    } picker;
    PopUpChartTypeMenu(area, Point{20, 20}, chart);
    EXPECT_EQ(picker.count, 7u);
    EXPECT_EQ(picker.first, 1) << "item 1 under the mouse";
    EXPECT_EQ(TypeOf(chart), 7);
    EXPECT_EQ(ChartState()->commandSource, kCommandFromMenu);
}

TEST_F(ChartTypeChanges, ButtonsAndTypesMapBothWays) {
    const struct {
        int16_t type, button;
    } flat[] = {{2, 1}, {6, 2}, {4, 3}, {1, 4}, {8, 5}, {7, 6}, {3, 7}};
    for (const auto& c : flat) {
        EXPECT_EQ(ChartTypeButton(c.type), c.button) << c.type;
        EXPECT_EQ(ButtonChartType(false, c.button), c.type);
    }
    EXPECT_EQ(ChartTypeButton(5), 3);
    EXPECT_EQ(ChartTypeButton(80), 0) << "type 80 sets none";
    const int16_t deep[] = {100, 102, 101, 103, 104, 105};
    for (int16_t b = 1; b <= 6; ++b) {
        EXPECT_EQ(ButtonChartType(true, b), deep[b - 1]);
        EXPECT_EQ(ChartTypeButton(deep[b - 1]), b);
    }
    EXPECT_EQ(ButtonChartType(true, 7), 0);
}
