// The option dialogs of a selected chart through the Chart menu and its
// submenus, answered by a scripted user: the grid lines of an axis and the
// legend's display and position, and the category axis.
#include "engine/chart/editor/ChartOptionDialogs.h"

#include "engine/chart/charts/ChartLabels.h"
#include "engine/chart/charts/ChartRecord.h"
#include "engine/chart/charts/ChartTypes.h"
#include "engine/chart/charts/XYChart.h"
#include "engine/chart/editor/ChartMenus.h"
#include "engine/chart/tests/ChartDialogFixture.h"
#include "engine/chart/tests/TestArea.h"
#include "engine/forms/dialogs/tests/DialogScreenshots.h"
#include "platform/screen/Png.h"
#include "platform/screen/Surface.h"
#include "platform/toolbox/FixedPoint.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/FixedPoint.h"
#include "platform/toolbox/Memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

using ChartOptionDialogs = ChartDialogFixture;

} // namespace

// Seeds both grid line bytes with 0, turns them on through the dialog, then cancels a second
// dialog, so the test covers both the storing on OK and the leaving alone on Cancel.
TEST_F(ChartOptionDialogs, GridLinesOfTheChosenAxisAreStored) {
    const Handle chart = AddSelectedChart(2);
    const Handle record = ChartRecordOf(chart);
    ScriptedUser user;
    // The answer runs while the dialog is up: it sets the items' values directly and returns the
    // name of the item to click. The copy kept in user.shown was taken before these changes, which
    // is why shown[0] still has vMajor at 0 further down.
    user.answer = [](win32::EngineDialog* d) {
        SaveDialogScreenshot(*d);
        d->numbers["vMajor"] = 1;
        d->numbers["vMinor"] = 1;
        return std::string("bOK");
    };
    // One kGridSize past the first grid block is the second axis's block, the one menu 16 item 2
    // edits. Starting from 0 makes the later 1 proof of the dialog's work.
    ChartBytes(record)[kChGrids2D + kGridSize + kGridMajorShown] = 0;
    ChartBytes(record)[kChGrids2D + kGridSize + kGridMinorShown] = 0;
    GetMenuHandler(area, 16, 2); // the value axis
    ASSERT_EQ(user.shown.size(), 1u);
    EXPECT_EQ(user.shown[0].name, "ct_GridLines");
    EXPECT_EQ(user.shown[0].numbers["vMajor"], 0);
    EXPECT_EQ(ChartBytes(record)[kChGrids2D + kGridSize + kGridMajorShown], 1);
    EXPECT_EQ(ChartBytes(record)[kChGrids2D + kGridSize + kGridMinorShown], 1);
    EXPECT_EQ(area->modified, 1);

    // The script again changes the value before it clicks, so a dialog that stored its items on
    // Cancel would leave 0 here.
    user.answer = [](win32::EngineDialog* d) {
        d->numbers["vMajor"] = 0;
        return std::string("bCancel");
    };
    GetMenuHandler(area, 16, 2);
    EXPECT_EQ(ChartBytes(record)[kChGrids2D + kGridSize + kGridMajorShown], 1) << "cancelled: unchanged";
}

// Walks through the tabbed legend dialog in three clicks: turn to the second page, press position
// button 5, accept. Each click is one question to the script and so one entry in user.shown, which
// lets the checks look at the dialog between the clicks.
TEST_F(ChartOptionDialogs, TheLegendTakesItsPositionFromTheButton) {
    const Handle chart = AddSelectedChart(2);
    const Handle record = ChartRecordOf(chart);
    ScriptedUser user;
    // The position is on the second page of the tabs.
    std::vector<std::string> clicks = {"vTab", "vrb5", "bOK"};
    // Takes the next name off the front of the list each time the dialog asks. The list must hold
    // as many clicks as the dialog asks for, and the last must close it.
    user.answer = [&clicks](win32::EngineDialog* d) {
        const std::string next = clicks.front();
        clicks.erase(clicks.begin());
        if (next == "bOK") SaveDialogScreenshot(*d);
        return next;
    };
    // The legend starts hidden and in a column, the opposite of what button 5 leads to, so both
    // bytes have to change for the checks at the end to hold.
    ChartBytes(record)[kChLegendShown] = 0;
    ChartBytes(record)[kChLegendColumn] = 1;
    GetMenuHandler(area, 5, 5);
    ASSERT_EQ(user.shown.size(), 3u);
    EXPECT_EQ(user.shown[0].name, "ct_Legend");
    // The button is pressed where it stands on the second page: only that
    // page being shown lets it take the click.
    EXPECT_EQ(user.shown[0].texts["vTab"], "Entries\rPosition");
    // Tab values count from 1: the first question finds page 1, and the second, asked after the
    // click on vTab, finds page 2.
    EXPECT_EQ(user.shown[0].numbers["vTab"], 1);
    EXPECT_EQ(user.shown[1].numbers["vTab"], 2);
    EXPECT_FALSE(user.shown[0].enabled["vChange"]) << "no entry chosen yet";
    // The legend is still hidden before the button is pressed. The script does not touch vDisplay,
    // so the 1 in the third copy comes from the dialog's own reaction to vrb5.
    EXPECT_EQ(user.shown[1].numbers["vDisplay"], 0);
    EXPECT_EQ(user.shown[2].numbers["vDisplay"], 1) << "a position button shows the legend";
    // The bytes are fetched only after the dialog has closed, because the block behind a handle
    // can move while other memory is allocated.
    const uint8_t* b = ChartBytes(record);
    EXPECT_EQ(b[kChLegendShown], 1);
    // Button 5 stands for the pair code 2, place 5, the same pair the mapping table of
    // LegendButtonPosition has for it.
    EXPECT_EQ(b[kChLegendPosition], 2);
    EXPECT_EQ(b[kChLegendPlace], 5);
    EXPECT_EQ(b[kChLegendColumn], 0) << "below the plot: entries side by side";
}

// Renames the second legend entry in three steps: choose it in the list, type a name and click
// vChange, accept. The first entry is checked too, so a rename that hit the wrong entry would
// show.
TEST_F(ChartOptionDialogs, ALegendEntryChosenInTheListIsRenamed) {
    const Handle chart = AddSelectedChart(2);
    const Handle record = ChartRecordOf(chart);
    // Reads the name of entry n, counted from 1. It looks up the entry list anew on each call, so
    // the same lambda serves before and after the dialog.
    auto entryName = [record](int16_t n) {
        const Handle entries = ChartHandleAt(record, kChLegendEntries);
        Handle name = 0;
        // The entry holds the name as a 4-byte handle inside a run of plain bytes, so it is copied
        // out and not read through a cast pointer, which might be misaligned.
        std::memcpy(&name, ChartListEntry(entries, kLegendEntrySize, n) + kLegendEntryName, 4);
        // The name has no length byte or terminator: the size of its handle is its length. An
        // entry without a handle counts as an empty name.
        return name ? std::string(reinterpret_cast<const char*>(TbxDeref(name)), size_t(TbxGetHandleSize(name)))
                    : std::string();
    };
    const Handle entries = ChartHandleAt(record, kChLegendEntries);
    ASSERT_TRUE(entries);
    ASSERT_GE(ChartListCount(entries), 2);
    const std::string first = entryName(1), second = entryName(2);
    // If the entry already bore the new name, the rename could not be told from doing nothing.
    ASSERT_NE(second, "Forecast");
    ScriptedUser user;
    std::vector<win32::EngineDialog> steps;
    user.answer = [&steps](win32::EngineDialog* d) {
        // Keeps a copy of the dialog as it stands at each question, before the script changes it.
        // The number of copies is then also the number of the step.
        steps.push_back(*d);
        switch (steps.size()) {
        case 1: d->numbers["vList"] = 2; return std::string("vList");
        case 2: d->texts["vTitle"] = "Forecast"; return std::string("vChange");
        default: SaveDialogScreenshot(*d); return std::string("bOK");
        }
    };
    GetMenuHandler(area, 5, 5);
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[1].texts["vTitle"], second) << "the chosen entry's name is offered";
    EXPECT_TRUE(steps[1].enabled["vChange"]);
    // The list's text is its lines joined by carriage returns. The new name is in it before OK is
    // clicked, so the change shows while the dialog is still open.
    EXPECT_EQ(steps[2].texts["vList"], first + "\rForecast");
    EXPECT_EQ(entryName(1), first);
    EXPECT_EQ(entryName(2), "Forecast");
}

// Checks the table in both directions. Code and place are needed together to find a button: place
// 4 belongs to button 4 with code 1 and to button 6 with code 3.
TEST_F(ChartOptionDialogs, LegendButtonsAndPositionsMapBothWays) {
    const struct {
        int16_t button;
        uint8_t code, place;
    } cases[] = {{0, 0, 0}, {1, 2, 1}, {2, 1, 2}, {3, 1, 3}, {4, 1, 4}, {5, 2, 5}, {6, 3, 4}, {7, 3, 3}, {8, 3, 2}};
    for (const auto& c : cases) {
        // 9 occurs nowhere in the table, so a function that left one of its two results unwritten
        // would fail in each row, the row of zeros included.
        uint8_t code = 9, place = 9;
        LegendButtonPosition(c.button, &code, &place);
        EXPECT_EQ(code, c.code) << c.button;
        EXPECT_EQ(place, c.place) << c.button;
        EXPECT_EQ(LegendPositionButton(c.code, c.place), c.button);
    }
    // The pair 2, 3 is in no row, and the answer 0 is the same as for button 0.
    EXPECT_EQ(LegendPositionButton(2, 3), 0) << "no button: placed by hand";
}

// Opens the category axis dialog with an orientation and a number format already set, clears the
// format through the list behind vFormat, then picks another orientation and accepts. It shows
// that items and stored values are numbered differently.
TEST_F(ChartOptionDialogs, TheCategoryAxisShowsItsOrientationAndFormatEntries) {
    const Handle chart = AddSelectedChart(2);
    const Handle record = ChartRecordOf(chart);
    uint8_t* labels = ChartBytes(record) + kChAxisLabels2D;
    labels[kAxisLabelOrientation] = 2;
    // The format goes in as a Pascal string: the first byte, 4, is the length of the four
    // characters after it.
    ASSERT_EQ(NumberFormatFromText(area, reinterpret_cast<const uint8_t*>("\x04##.#"), labels + kAxisLabelFormat),
              noErr);
    ScriptedUser user;
    std::vector<std::string> clicks = {"vFormat", "bOK"};
    user.listChoice = 1;
    user.answer = [&clicks](win32::EngineDialog* d) {
        const std::string next = clicks.front();
        clicks.erase(clicks.begin());
        if (next == "bOK") {
            SaveDialogScreenshot(*d);
            // The orientation is set at the last question only, so the earlier copies still show
            // the item that came from the record.
            d->numbers["vOrientation"] = 5;
        }
        return next;
    };
    GetMenuHandler(area, 15, 1);
    ASSERT_EQ(user.shown.size(), 2u);
    EXPECT_EQ(user.shown[0].name, "ct_2DAxisCategory");
    EXPECT_EQ(user.shown[0].numbers["vOrientation"], 4) << "orientation 2 is the fourth item";
    EXPECT_EQ(user.shown[0].texts["vMessage"], "##.#");
    EXPECT_EQ(user.shown[1].texts["vMessage"], "") << "entry 1 clears the format's text";
    ASSERT_FALSE(user.listsShown.empty());
    EXPECT_EQ(user.listsShown[0].size(), 30u) << "no format, then the 29 names";
    // The pointer taken before the dialog may be stale by now, since the record's block can move,
    // so it is worked out again.
    labels = ChartBytes(record) + kChAxisLabels2D;
    EXPECT_EQ(labels[kAxisLabelOrientation], 4) << "item 5 is orientation 4";
    // Room for the longest Pascal string: a length byte and 255 characters. A length of 0 means
    // the format is gone.
    uint8_t text[256];
    NumberFormatText(labels + kAxisLabelFormat, text);
    EXPECT_EQ(text[0], 0) << "accepted without a format";
    EXPECT_EQ(ChartBytes(record)[kChAxisLines2D + kAxisLineCrossingSet], 5);
}

// Orientations count from 0 and items from 1, and orientations 2 and 3 change places on the way: 2
// is item 4 and 3 is item 3, while the others are simply one higher. An item past the sixth gives
// -1.
TEST_F(ChartOptionDialogs, OrientationsAndItemsMapBothWays) {
    const int16_t items[6] = {1, 2, 4, 3, 5, 6};
    for (int16_t o = 0; o < 6; ++o) {
        EXPECT_EQ(OrientationItem(o), items[o]);
        EXPECT_EQ(ItemOrientation(items[o]), o);
    }
    EXPECT_EQ(ItemOrientation(7), -1);
}

// On a logarithmic axis the record keeps the exponent and the dialog shows the number itself. A
// stored 2 appears as 100, and an entered 1000 is stored as 3.
TEST_F(ChartOptionDialogs, ALogarithmicAxisShowsAndTakesPowersOfTen) {
    const Handle chart = AddSelectedChart(2);
    const Handle record = ChartRecordOf(chart);
    ChartBytes(record)[kChValueScale] = 1;
    SetChartReal(record, kChAxisMinimum, 2);
    // 0 makes the axis use its stored minimum. The byte after it is the same flag for the maximum
    // and stays 1, to show that the two ends are kept apart.
    ChartBytes(record)[kChAutoMinimum] = 0;
    ChartBytes(record)[kChAutoMinimum + 1] = 1;
    ScriptedUser user;
    user.answer = [](win32::EngineDialog* d) {
        SaveDialogScreenshot(*d);
        d->numbers["vEdMin"] = 1000;
        return std::string("bOK");
    };
    GetMenuHandler(area, 15, 2);
    ASSERT_EQ(user.shown.size(), 1u);
    EXPECT_EQ(user.shown[0].name, "ct_2DAxisValues");
    EXPECT_EQ(user.shown[0].numbers["vEdMin"], 100) << "10 to the power of the stored minimum";
    EXPECT_EQ(user.shown[0].numbers["vLog"], 1);
    EXPECT_DOUBLE_EQ(ChartReal(record, kChAxisMinimum), 3) << "the logarithm of what was entered";
    EXPECT_EQ(ChartBytes(record)[kChAutoMinimum], 0);
    EXPECT_EQ(ChartBytes(record)[kChAutoMinimum + 1], 1) << "the maximum stays automatic";
    EXPECT_EQ(ChartBytes(record)[kChValueScale], 1);
}

// An XY chart keeps its x axis in fields of its own and its y axis in the common ones. The two
// minimums start out different, 5 and 7, so each dialog's value tells which field it was read from
// and a write to the wrong one is noticed.
TEST_F(ChartOptionDialogs, TheXAxisOfAnXYChartIsAValueAxisOfItsOwn) {
    const Handle chart = AddSelectedChart(kXYChartType);
    const Handle record = ChartRecordOf(chart);
    ASSERT_EQ(ChartBytes(record)[kChType], kXYChartType);
    uint8_t* b = ChartBytes(record);
    b[kXYAutoFlags] = 0;
    SetChartReal(record, kXYAxisMinimum, 5);
    b[kChAutoMinimum] = 0;
    SetChartReal(record, kChAxisMinimum, 7);
    // Both line blocks start with the same tick value, 3, so that after the x axis dialog only the
    // first may differ. Item 2 of vLiMajor is stored as 1.
    b[kChAxisLines2D + kAxisLineMajorTicks] = 3;
    b[kChAxisLines2D + kAxisLineSize + kAxisLineMajorTicks] = 3;
    ChartPut<int16_t>(record, kChValueCross, 2);
    ScriptedUser user;
    std::vector<std::string> objects;
    user.answer = [&objects](win32::EngineDialog* d) {
        SaveDialogScreenshot(*d);
        // Collects the names of the objects the dialog holds while it is open, to find out
        // afterwards which items this form leaves out.
        for (const auto& [name, r] : d->objects) objects.push_back(name);
        d->numbers["vEdMin"] = 1;
        d->numbers["vLiMajor"] = 2;
        // The script sets vCross although the form has no such object. The record's 2 must
        // survive, which shows that the value is not taken over from an item that is not there.
        d->numbers["vCross"] = 9;
        return std::string("bOK");
    };
    GetMenuHandler(area, 15, 1); // the first axis: x
    ASSERT_EQ(user.shown.size(), 1u);
    EXPECT_EQ(user.shown[0].name, "ct_2DAxisValues");
    EXPECT_EQ(user.shown[0].numbers["vEdMin"], 5) << "the XY chart's own minimum";
    EXPECT_EQ(user.shown[0].numbers["vChMin"], 0);
    for (const char* hidden : {"vCross", "tCross"})
        EXPECT_EQ(std::count(objects.begin(), objects.end(), hidden), 0) << hidden << ": no crossing category is shown";
    EXPECT_EQ(std::count(objects.begin(), objects.end(), "vLog"), 1);
    // Fetched again after the dialog, as the earlier pointer may no longer point at the record.
    b = ChartBytes(record);
    EXPECT_DOUBLE_EQ(ChartReal(record, kXYAxisMinimum), 1);
    EXPECT_DOUBLE_EQ(ChartReal(record, kChAxisMinimum), 7) << "the y axis keeps its own";
    EXPECT_EQ(b[kChAxisLines2D + kAxisLineMajorTicks], 1) << "the x axis draws with the first line block";
    EXPECT_EQ(b[kChAxisLines2D + kAxisLineSize + kAxisLineMajorTicks], 3);
    EXPECT_EQ(ChartGet<int16_t>(record, kChValueCross), 2);

    // The y axis: the common record's, and still no crossing category.
    user.answer = [](win32::EngineDialog* d) {
        d->numbers["vCross"] = 9;
        return std::string("bOK");
    };
    GetMenuHandler(area, 15, 2);
    // The minimum is the common 7, not the 1 just entered for x, so the second dialog works on the
    // other axis's fields.
    EXPECT_EQ(user.shown.back().numbers["vEdMin"], 7);
    EXPECT_EQ(ChartGet<int16_t>(record, kChValueCross), 2);
}

// Runs three dialogs with one script, which tells them apart by name and fills in only the items
// each of them has. The About dialog is just accepted.
TEST_F(ChartOptionDialogs, TitlesDepthAndAboutAreShownAndStored) {
    const Handle chart = AddSelectedChart(2);
    const Handle record = ChartRecordOf(chart);
    ScriptedUser user;
    user.answer = [](win32::EngineDialog* d) {
        SaveDialogScreenshot(*d);
        if (d->name == "ct_Titles") d->texts["vName"] = "Revenue";
        if (d->name == "ct_Depth") {
            d->numbers["vHoriz"] = 12;
            d->numbers["vVert"] = -4;
        }
        return std::string("bOK");
    };
    GetMenuHandler(area, 17, 2); // the value axis's title
    Handle text = 0;
    // One kAxisTitleSize past the first title block is the value axis's. Its text is a handle
    // stored as 4 bytes, and the handle's size gives the length of the text.
    std::memcpy(&text, ChartBytes(record) + kChAxisTitles2D + kAxisTitleSize + kAxisTitleText, 4);
    ASSERT_NE(text, 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(TbxDeref(text)), size_t(TbxGetHandleSize(text))), "Revenue");

    // For this flat chart, menu 5 item 6 opens the depth dialog; for a three-dimensional one the
    // same item opens the view dialog. The negative offset checks that the value is kept signed.
    GetMenuHandler(area, 5, 6);
    EXPECT_EQ(user.shown.back().name, "ct_Depth");
    EXPECT_EQ(ChartGet<int16_t>(record, kChDepthH), 12);
    EXPECT_EQ(ChartGet<int16_t>(record, kChDepthV), -4);

    GetMenuHandler(area, 1, 1);
    EXPECT_EQ(user.shown.back().name, "ct_About");
}

// Draws the preview without a dialog and looks at single pixels around the first bar. With offsets
// of 10 and 10 the side face reaches from 48 to 58 across and the top face from 50 up to 40.
TEST_F(ChartOptionDialogs, TheDepthPreviewPutsTheFacesWhereTheOffsetsPoint) {
    // The preview procedure is handed only a rectangle, so it draws into the current port, and the
    // offsets reach it through the shared chart state.
    CurrentWorld world(100, 120);
    const Rect r{0, 0, 100, 120};
    ChartState()->depthDialogOffsets[0] = 10;
    ChartState()->depthDialogOffsets[1] = 10;
    DepthPreviewProc(nullptr, nullptr, nullptr, &r, 6);
    SavePortPng(world.world(), QZ_SCREENSHOT_DIR "/chart-depth-preview.png");
    // The mask drops the top byte, leaving red, green and blue.
    const auto pixel = [&](int x, int y) { return TbxPortSurface(world.world())->At(x, y) & 0xFFFFFF; };
    // The first bar: 24 to 48 across, 50 to 80 down; its side face to the
    // right and its top face above, 10 pixels deep.
    const uint32_t bar = pixel(36, 65);
    // Compares each colour part with a limit and not with one exact value, so a slightly different
    // yellow also passes.
    EXPECT_TRUE((bar >> 16) > 0xC0 && (bar >> 8 & 0xFF) > 0xC0 && (bar & 0xFF) < 0x40) << "a yellow bar " << std::hex
                                                                                      << bar;
    EXPECT_NE(pixel(52, 65), 0xFFFFFFu) << "its side face, to the right";
    EXPECT_EQ(pixel(20, 65), 0xFFFFFFu) << "nothing to the left";
    EXPECT_NE(pixel(40, 46), 0xFFFFFFu) << "its top face, above";
    EXPECT_EQ(pixel(30, 88), 0xFFFFFFu) << "nothing below";
}

// Values are set in the dialogs and read back in two ways: the labels by asking the chart type's
// handler with a message, the tips straight from the record.
TEST_F(ChartOptionDialogs, ValueLabelsAndTipsGoThroughTheChartsMessages) {
    const Handle chart = AddSelectedChart(2);
    const Handle record = ChartRecordOf(chart);
    ScriptedUser user;
    user.answer = [](win32::EngineDialog* d) {
        SaveDialogScreenshot(*d);
        if (d->name == "ct_Values") {
            d->numbers["vPosition"] = 2;
            d->numbers["vOrient"] = 3;
        } else {
            d->numbers["vVal"] = 1;
            d->numbers["vCat"] = 1;
            d->numbers["vSer"] = 0;
            d->numbers["vMode"] = 3;
        }
        return std::string("bOK");
    };
    GetMenuHandler(area, 5, 7);
    EXPECT_EQ(user.shown.back().name, "ct_Values");
    // The fields start at -1, a value no check expects, so the handler must really fill in those
    // that are checked.
    ValueLabelMessage labels{{-1, -1, -1}, nullptr};
    SendChartTypeMessage(area, kChartGetValueLabels, intptr_t(&labels), nullptr, record);
    EXPECT_EQ(labels.values[0], 1) << "item 2 is mode 1";
    // Positions are stored one below their item, but orientations follow the table of
    // OrientationItem, where item 3 happens to be orientation 3.
    EXPECT_EQ(labels.values[2], 3) << "item 3 is orientation 3";

    GetMenuHandler(area, 5, 8);
    EXPECT_EQ(user.shown.back().name, "ct_Tips");
    // The two boxes that are on add up to 5; the box for the series is off and adds nothing. The
    // mode is one below its item, so item 3 is stored as 2.
    EXPECT_EQ(ChartBytes(record)[kChTipParts], 1 | 4);
    EXPECT_EQ(ChartBytes(record)[kChTipMode], 2);
}

// An XY chart's tips have a form of their own, saved as a picture.
TEST_F(ChartOptionDialogs, TheTipsOfAnXYChartHaveTheirOwnForm) {
    AddSelectedChart(kXYChartType);
    ScriptedUser user;
    user.answer = [](win32::EngineDialog* d) {
        SaveDialogScreenshot(*d);
        return std::string("bCancel");
    };
    // The same menu item opens ct_Tips for a column chart; the chart's type decides the form.
    // Cancelling is enough, as only the form's name is checked.
    GetMenuHandler(area, 5, 8);
    ASSERT_FALSE(user.shown.empty());
    EXPECT_EQ(user.shown.back().name, "ct_TipsXY");
}

// Angles are stored as Fixed numbers, with the degrees in the upper 16 bits, so 30 degrees is 30 *
// 65536. The dialog shows plain whole degrees, and accepting it converts them back.
TEST_F(ChartOptionDialogs, TheViewOfAThreeDimensionalChartTakesWholeDegrees) {
    const Handle chart = AddSelectedChart(100);
    const Handle record = ChartRecordOf(chart);
    ChartPut<Fixed>(record, kChViewAngle1, TbxLong2Fix(30));
    ChartPut<Fixed>(record, kChViewAngle2, TbxLong2Fix(20));
    ScriptedUser user;
    // The vertical ruler is clicked in its middle: half its range, 0 to
    // 90 degrees, goes to "vVert".
    user.answer = [](win32::EngineDialog* d) {
        // The ruler's own value tells the steps apart. At the first question it is still the
        // stored 20 and gets clicked; the click moves it to 45, so the second question goes on to
        // OK.
        if (d->numbers["rulv"] == 20) return std::string("rulv");
        SaveDialogScreenshot(*d);
        d->numbers["vHoriz"] = 45;
        return std::string("bOK");
    };
    GetMenuHandler(area, 5, 6);
    ASSERT_EQ(user.shown.size(), 2u);
    EXPECT_EQ(user.shown[0].name, "ct_3DView");
    EXPECT_EQ(user.shown[0].numbers["vHoriz"], 30);
    EXPECT_EQ(user.shown[0].numbers["rulh"], 30);
    EXPECT_EQ(user.shown[1].numbers["vVert"], 45) << "the ruler's value is copied";
    EXPECT_EQ(ChartGet<Fixed>(record, kChViewAngle1), TbxLong2Fix(45));
    EXPECT_EQ(ChartGet<Fixed>(record, kChViewAngle2), TbxLong2Fix(45));

    // The preview: a sample chart drawn into the area, white around it.
    auto& v = ChartState()->viewDialog;
    v.area = area;
    v.record = record;
    v.angles[0] = 30;
    v.angles[1] = 20;
    CurrentWorld world(120, 160);
    const Rect r{0, 0, 120, 160};
    ViewPreviewProc(nullptr, nullptr, nullptr, &r, 6);
    SavePortPng(world.world(), QZ_SCREENSHOT_DIR "/chart-3d-view-preview.png");
    // Counts the pixels that are not white, leaving a margin of 10 on each side: 14000 are looked
    // at, and more than 500 must be drawn on.
    int ink = 0;
    for (int y = 10; y < 110; ++y)
        for (int x = 10; x < 150; ++x) ink += (TbxPortSurface(world.world())->At(x, y) & 0xFFFFFF) != 0xFFFFFF;
    EXPECT_GT(ink, 500) << "the sample chart";
    EXPECT_EQ(TbxPortSurface(world.world())->At(3, 3) & 0xFFFFFF, 0xFFFFFFu) << "erased white";
    // The shared state must not keep pointing at this test's area and record once the test is
    // over.
    v.area = nullptr;
    v.record = 0;
}

// A three-dimensional chart has a series axis as the second item of menu 15, which moves the value
// axis to the third. For a flat chart the second item is the value axis.
TEST_F(ChartOptionDialogs, TheAxesOfAThreeDimensionalChart) {
    const Handle chart = AddSelectedChart(100);
    const Handle record = ChartRecordOf(chart);
    ScriptedUser user;
    user.answer = [](win32::EngineDialog* d) {
        SaveDialogScreenshot(*d);
        if (d->name == "ct_3DAxisCatSeries") {
            d->numbers["vPosition"] = 2;
            d->numbers["vOrient"] = 2;
        } else {
            // Turns the automatic maximum off along with entering 90, so the record must end with
            // the flag at 0 and the number stored.
            d->numbers["vChMax"] = 0;
            d->numbers["vEdMax"] = 90;
        }
        return std::string("bOK");
    };
    GetMenuHandler(area, 15, 2); // the series axis
    EXPECT_EQ(user.shown.back().name, "ct_3DAxisCatSeries");
    // The third label block, two sizes past the first, belongs to the series axis.
    const uint8_t* series = ChartBytes(record) + kChAxisLabels3D + 2 * kAxisLabelSize;
    EXPECT_NE(series[kAxisLabelPosition], 0) << "labels shown";
    EXPECT_EQ(series[kAxisLabelOrientation], 1) << "item 2 is orientation 1";

    GetMenuHandler(area, 15, 3);
    EXPECT_EQ(user.shown.back().name, "ct_3DAxisValues");
    EXPECT_EQ(ChartBytes(record)[kChAutoMinimum + 1], 0);
    EXPECT_DOUBLE_EQ(ChartReal(record, kChAxisMaximum), 90);
}
