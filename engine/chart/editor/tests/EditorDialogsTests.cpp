// The chart editor's dialogs: the preferences with their page preview (its
// cells, its drawing and a drag over it) run by the engine and answered by a
// scripted user, and the merge print's table choice.
#include "engine/chart/editor/EditorDialogs.h"

#include "engine/chart/component/ChartGlobals.h"
#include "engine/chart/component/ChartHandles.h"
#include "engine/chart/component/EngineCalls.h"
#include "engine/chart/editor/ChartMenus.h"
#include "engine/chart/component/HotLinks.h"
#include "engine/chart/editor/EditMenu.h"
#include "engine/chart/drawing/TextObjects.h"
#include "engine/chart/objects/Selection.h"
#include "engine/chart/objects/ObjectFlags.h"
#include "engine/chart/tests/ChartDialogFixture.h"
#include "engine/chart/tests/TestArea.h"
#include "engine/db/tests/StructureFixture.h"
#include "framework/foundation/EngineTypeCodes.h"
#include "engine/forms/dialogs/tests/DialogScreenshots.h"
#include "platform/screen/EventQueue.h"
#include "platform/screen/Png.h"
#include "platform/screen/Surface.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Resources.h"

#include <gtest/gtest.h>

#include <tuple>

namespace {

// Lengths and page coordinates are held in 1024ths of a point: 500 points are stored as 512000.
constexpr int32_t P = 1024;

// Shared base of the dialog tests. A test sets a ScriptedUser's answer, which gets the running
// dialog, may change its variables and returns the name of the button used. The user's shown list
// keeps each dialog as it first appeared, so the starting values can still be checked after the
// answer has overwritten them.
class EditorDialogs : public ChartDialogFixture {
protected:
    // Sheets of 500 x 720 points; the page given in sheets, its left and
    // bottom edges where they are.
    void SetPage(double sheetsAcross, double sheetsDown) {
        area->Put<int32_t>(kSetPageWidth, 500 * P);
        area->Put<int32_t>(kSetPageHeight, 720 * P);
        // The page rectangle is stored as top, left, bottom, right, with y growing upwards, so the
        // top is the bottom plus the height. SetPage(1, 1) gives left -100, bottom -200, right 400
        // and top 520 points.
        const int32_t left = -100 * P, bottom = -200 * P;
        area->Put<int32_t>(kSetPageRect + 4, left);
        area->Put<int32_t>(kSetPageRect + 8, bottom);
        area->Put<int32_t>(kSetPageRect + 12, left + int32_t(sheetsAcross * 500 * P));
        area->Put<int32_t>(kSetPageRect, bottom + int32_t(sheetsDown * 720 * P));
    }
    // The top byte of the pixel is masked off so that colours compare as plain 0xRRGGBB values.
    static uint32_t Pixel(GWorldPtr world, int x, int y) { return TbxPortSurface(world)->At(x, y) & 0xFFFFFF; }
};

} // namespace

TEST_F(EditorDialogs, ThePreviewsCellsFollowThePagesShape) {
    // The longer side of the page gets 9 pixels and the shorter 7. Three sheets across make 1500 x
    // 720 points, so 9 x 7; two down make 500 x 1440, so 7 x 9; 1.44 across makes 720 x 720, a
    // square page with 9 x 9 cells.
    const struct {
        double across, down;
        int16_t width, height;
    } cases[] = {{3, 1, 9, 7}, {1, 2, 7, 9}, {1.44, 1, 9, 9}};
    for (const auto& c : cases) {
        SetPage(c.across, c.down);
        // The cell size is worked out from the area's page settings and left in the shared
        // preferences state, which is where the drawing and the drag find it.
        PreparePageGridPreview(area);
        EXPECT_EQ(ChartState()->preferencesDialog.cellWidth, c.width) << c.across << " x " << c.down;
        EXPECT_EQ(ChartState()->preferencesDialog.cellHeight, c.height) << c.across << " x " << c.down;
    }
}

TEST_F(EditorDialogs, ThePreviewShowsWholeSheetsAndTheRestOfTheLastRow) {
    SetPage(2, 1.5); // 1000 x 1080 points: portrait cells of 7 x 9
    PreparePageGridPreview(area);
    // The preview is given only a rectangle, not a port, so a world of its own has to be current
    // while it draws.
    CurrentWorld world(60, 60);
    const Rect r{10, 10, 50, 50};
    DrawPageGridPreview(&r);
    SavePortPng(world.world(), QZ_SCREENSHOT_DIR "/chart-preferences-preview.png");
    const uint32_t white = 0xFFFFFF, grey = 0x808080, black = 0;
    // White from (10, 10) to the right edge at 24 and the bottom at 24
    // (9 for the whole row, 5 for the half one).
    EXPECT_EQ(Pixel(world.world(), 12, 12), white);
    // This point lies in the second column and in the half row, the last cell of the page.
    EXPECT_EQ(Pixel(world.world(), 22, 22), white);
    EXPECT_EQ(Pixel(world.world(), 24, 15), black) << "the right edge";
    EXPECT_EQ(Pixel(world.world(), 15, 24), black) << "the bottom edge";
    // Columns are 7 pixels wide: the first runs from 10 to 17 and the second ends at 24, which
    // puts the lines at x 17 and 24.
    EXPECT_EQ(Pixel(world.world(), 17, 12), black) << "the first column's line";
    EXPECT_EQ(Pixel(world.world(), 12, 19), black) << "the first row's line";
    // The first row runs from 10 to 19. Half of 9 is 4.5, drawn as 5, so the page ends at 19 + 5 =
    // 24.
    EXPECT_EQ(Pixel(world.world(), 12, 21), white) << "the second row, 5 pixels high";
    // The part of the rectangle that the page does not cover is filled with grey, both to the
    // right of the page and below it.
    EXPECT_EQ(Pixel(world.world(), 30, 15), grey);
    EXPECT_EQ(Pixel(world.world(), 15, 30), grey);
}

TEST_F(EditorDialogs, ADragOverThePreviewChoosesWholeSheets) {
    // One sheet is 500 x 720 points, so the cells are 7 wide and 9 high during the drag.
    SetPage(1, 1);
    PreparePageGridPreview(area);
    CurrentWorld world(60, 60);
    const Rect r{10, 10, 50, 50};
    // To the third cell across and the second down, then released.
    const PointerStep steps[] = {{1, Point{12, 12}, true}, {1, Point{20, 30}, true}, {1, Point{20, 30}, false}};
    // The procedure follows the pointer until the release within a single call, so the whole drag
    // must be queued before it. Point lists v before h: the end point is 20 down and 30 across.
    // (30 - 10) / 7 falls in the third column and (20 - 10) / 9 in the second row.
    EventQueueScriptPointer(steps, 3);
    PageGridPreviewProc(nullptr, nullptr, nullptr, &r, 1);
    // The drag changes the size held in the dialog's state; it is read from there and not from the
    // area's settings.
    const auto& p = ChartState()->preferencesDialog;
    EXPECT_EQ(p.pageWidth, 3 * 500 * P);
    EXPECT_EQ(p.pageHeight, 2 * 720 * P);
}

TEST_F(EditorDialogs, PreferencesAreShownAndStoredWhenAccepted) {
    SetPage(1, 1);
    // The stored values differ from the ones the user will enter, so the checks can tell what was
    // shown from what was saved.
    area->Put<int16_t>(kSetNewChartType, 100);
    area->settings[kSetPrintAcrossFirst] = 1;
    ScriptedUser user;
    // The answer runs while the dialog is open. It sets both print order variables itself, since
    // no click is there to switch one off when the other goes on.
    user.answer = [](win32::EngineDialog* d) {
        SaveDialogScreenshot(*d);
        d->numbers["vList"] = 14;
        d->numbers["vWidth"] = 600;
        d->numbers["vHeight"] = 800;
        d->numbers["vPrintV"] = 1;
        d->numbers["vPrintH"] = 0;
        d->numbers["vAlert"] = 1;
        return std::string("bOK");
    };
    HandleEditMenu(area, 11);
    ASSERT_EQ(user.shown.size(), 1u);
    auto& shown = user.shown[0];
    EXPECT_EQ(shown.name, "ct_Preferences");
    EXPECT_EQ(shown.numbers["vList"], 9) << "type 100 is the ninth element";
    // The stored 500 * 1024 units appear as 500 points, and the sizes entered are scaled back the
    // same way.
    EXPECT_EQ(shown.numbers["vWidth"], 500);
    EXPECT_EQ(shown.numbers["vHeight"], 720);
    EXPECT_EQ(shown.numbers["vPrintH"], 1);
    EXPECT_EQ(shown.numbers["vPrintV"], 0);
    EXPECT_EQ(area->Get<int16_t>(kSetNewChartType), 105) << "element 14";
    // Choosing vPrintV clears the across-first setting, which had been 1.
    EXPECT_EQ(area->settings[kSetPrintAcrossFirst], 0);
    EXPECT_EQ(area->settings[kSetAskTypeChange], 1);
    // Only the right and top edges move.
    EXPECT_EQ(area->Get<int32_t>(kSetPageRect + 4), -100 * P);
    EXPECT_EQ(area->Get<int32_t>(kSetPageRect + 8), -200 * P);
    // The left edge stays at -100, so a width of 600 puts the right edge at 500 points.
    EXPECT_EQ(area->Get<int32_t>(kSetPageRect + 12), 500 * P);
    // The bottom stays at -200, so a height of 800 puts the top at 600 points.
    EXPECT_EQ(area->Get<int32_t>(kSetPageRect), 600 * P);

    // Cancelled: nothing stored.
    user.answer = [](win32::EngineDialog* d) {
        // Item 1 would store type 1 if a cancelled dialog were still saved.
        d->numbers["vList"] = 1;
        return std::string("bCancel");
    };
    HandleEditMenu(area, 11);
    EXPECT_EQ(area->Get<int16_t>(kSetNewChartType), 105);
}

TEST_F(EditorDialogs, ChartTypesAndListItemsMapBothWays) {
    // The list joins two ranges of types: items 1 to 8 are types 1 to 8, and items 9 to 14 are
    // types 100 to 105.
    const int16_t types[] = {1, 2, 3, 4, 5, 6, 7, 8, 100, 101, 102, 103, 104, 105};
    for (int16_t i = 0; i < 14; ++i) {
        EXPECT_EQ(ChartTypeToListItem(types[i]), i + 1);
        EXPECT_EQ(ListItemToChartType(int16_t(i + 1)), types[i]);
    }
    // Zero answers whatever has no partner: type 80 lies in the gap between the ranges, and item
    // 15 is past the end of the list.
    EXPECT_EQ(ChartTypeToListItem(80), 0);
    EXPECT_EQ(ListItemToChartType(15), 0);
}

TEST_F(EditorDialogs, TheMergeDialogStartsWithNothingToDo) {
    ScriptedUser user;
    user.answer = [](win32::EngineDialog* d) {
        SaveDialogScreenshot(*d);
        return std::string("bCancel");
    };
    // A value other than 0 or 1, so that a write on cancelling would show.
    int16_t table = 2;
    EXPECT_FALSE(RunMergeSelectionDialog(area, &table));
    EXPECT_EQ(table, 2) << "cancelled: left as it was";
    ASSERT_EQ(user.shown.size(), 1u);
    auto& shown = user.shown[0];
    EXPECT_EQ(shown.name, "ct_MergeSelection");
    EXPECT_EQ(shown.texts["vMessage"], "Records in the selection: 0");
    // With no records selected there is nothing to print, search or sort, so all three buttons
    // start disabled.
    for (const char* button : {"vOK", "vSearch", "vSort"}) EXPECT_FALSE(shown.enabled[button]) << button;
}

TEST_F(EditorDialogs, LineWidthsAndSizesAreTakenInPoints) {
    ScriptedUser user;
    // The answer captures this by reference, so a later run can enter another value without a new
    // answer.
    int32_t entered = 10;
    user.answer = [&entered](win32::EngineDialog* d) {
        SaveDialogScreenshot(*d);
        // One answer serves both dialogs; the dialog's name decides which variable receives the
        // number.
        d->numbers[d->name == "ct_FontSize" ? "vSize" : "vWidth"] = entered;
        return std::string("bOK");
    };
    uint16_t width = 1024;
    ASSERT_TRUE(RunLineWidthDialog(area, &width));
    EXPECT_EQ(user.shown.back().numbers["vWidth"], 1) << "shown in points";
    // 10 points become 10240 units, which fits the 16-bit width.
    EXPECT_EQ(width, 10 * P);
    entered = 100;
    ASSERT_TRUE(RunLineWidthDialog(area, &width));
    // 100 points would be 102400 units. Cut to 16 bits that would wrap to 36864, or 36 points, so
    // the largest value is stored instead.
    EXPECT_EQ(width, 65535) << "a width past 16 bits is clamped";

    // The size menu's last item asks, starting from the current size.
    area->Put<int16_t>(kSetTextFont + 2, 14);
    entered = 18;
    // The menu array counts from 0 and the menu handler from 1, so entry 8 is menu 9.
    const Handle sizes = ChartState()->menus[8];
    // The number of items is also the number of the last one, which keeps this right if sizes are
    // added to the menu.
    GetMenuHandler(area, 9, TbxCountMItems(sizes));
    EXPECT_EQ(user.shown.back().name, "ct_FontSize");
    EXPECT_EQ(user.shown.back().numbers["vSize"], 14);
    EXPECT_EQ(area->Get<int16_t>(kSetTextFont + 2), 18) << "with nothing selected the area's size";
}

TEST_F(EditorDialogs, TheAlignmentDialogAnswersTheButtonsUsed) {
    ScriptedUser user;
    // The clicks still to come, one taken at each call of the answer. A list must end with a
    // button that closes the dialog, since front() on an empty vector is undefined.
    std::vector<std::string> clicks = {"bOK"};
    user.answer = [&clicks](win32::EngineDialog* d) {
        SaveDialogScreenshot(*d);
        const std::string next = clicks.front();
        clicks.erase(clicks.begin());
        return next;
    };
    // Starting at -1 shows that accepting without a click writes 0 to both, rather than leaving
    // them alone.
    int16_t h = -1, v = -1;
    ASSERT_TRUE(RunAlignObjectsDialog(area, &h, &v));
    EXPECT_EQ(h, 0) << "no button used";
    EXPECT_EQ(v, 0);
    // The digit in the button's name is the value returned for that direction: h2 gives 2 and v3
    // gives 3.
    clicks = {"h2", "v3", "bOK"};
    ASSERT_TRUE(RunAlignObjectsDialog(area, &h, &v));
    EXPECT_EQ(h, 2);
    EXPECT_EQ(v, 3);
    // A button is used before cancelling, so h would become 1 if choices were copied out as they
    // are made.
    clicks = {"h1", "bCancel"};
    EXPECT_FALSE(RunAlignObjectsDialog(area, &h, &v));
    EXPECT_EQ(h, 2) << "cancelled: left as they were";
}

TEST_F(EditorDialogs, TheAlignmentPreviewMovesItsTwoRectangles) {
    CurrentWorld world(100, 120);
    const Rect r{0, 0, 80, 100}; // W 100, H 80
    // The preview reads its choices from the shared state, so they can be set here with no dialog
    // running. Entry 0 is the horizontal choice, where 3 aligns right edges; entry 1 is the
    // vertical one, where 1 aligns tops.
    ChartState()->alignDialogChoices[0] = 3;
    ChartState()->alignDialogChoices[1] = 1;
    AlignPreviewProc(nullptr, nullptr, nullptr, &r, 6);
    SavePortPng(world.world(), QZ_SCREENSHOT_DIR "/chart-align-preview.png");
    // Right edges 6 pixels inside: A (25 x 40, red) from 69, B (50 x 20,
    // yellow, over A) from 44; both 6 pixels from the top.
    const auto red = [](uint32_t p) { return (p >> 16) > 0xC0 && (p >> 8 & 0xFF) < 0x40 && (p & 0xFF) < 0x40; };
    // The colours are tested by range, strong or weak in each channel, so the exact shade may
    // vary.
    const auto yellow = [](uint32_t p) { return (p >> 16) > 0xC0 && (p >> 8 & 0xFF) > 0xC0 && (p & 0xFF) < 0x40; };
    // The right edges are at 100 - 6 = 94, so A covers x 69 to 94 and B 44 to 94. From the top at
    // 6, A reaches down to 46 and B to 26. At (80, 40) only A is left, since B has already ended.
    EXPECT_TRUE(red(Pixel(world.world(), 80, 40))) << std::hex << Pixel(world.world(), 80, 40);
    EXPECT_TRUE(yellow(Pixel(world.world(), 80, 20))) << "B over A";
    // x 50 is right of B's left edge at 44 but left of A's at 69, so only B can colour it.
    EXPECT_TRUE(yellow(Pixel(world.world(), 50, 20)));
    EXPECT_EQ(Pixel(world.world(), 40, 20), 0xFFFFFFu) << "left of B";
    EXPECT_EQ(Pixel(world.world(), 80, 3), 0xFFFFFFu) << "above both";
    EXPECT_EQ(Pixel(world.world(), 80, 50), 0xFFFFFFu) << "below A";
    // The frame is drawn inside the rectangle, on its own first column of pixels.
    EXPECT_EQ(Pixel(world.world(), 69, 40), 0u) << "A's frame";
}

TEST_F(EditorDialogs, ObjectLinksAreListedOnceWhateverTheirCase) {
    // The links are collected in the order the objects were added, which decides whose spelling
    // and kind are kept.
    const Handle a = AddRectangle(100), b = AddRectangle(50), c = AddRectangle(20);
    ASSERT_EQ(SetObjectLink(a, 0, MakeFourCharCode("PICT"), reinterpret_cast<const uint8_t*>("\x05Sales")), noErr);
    // The same name in capitals and with another kind: it must not add a second entry.
    ASSERT_EQ(SetObjectLink(b, 0, MakeFourCharCode("TTR "), reinterpret_cast<const uint8_t*>("\x05SALES")), noErr);
    // The literal is split after the length byte because C is a hexadecimal digit and would
    // otherwise be read as part of the \x escape. The S of the names above cannot be.
    ASSERT_EQ(SetObjectLink(c, 0, MakeFourCharCode("TTR "), reinterpret_cast<const uint8_t*>("\x05" "Costs")), noErr);
    std::vector<std::string> names;
    std::vector<FourCharCode> kinds;
    CollectObjectHotLinks(area, &names, &kinds);
    EXPECT_EQ(names, (std::vector<std::string>{"Sales", "Costs"}));
    // The two lists run in parallel: entry n of kinds belongs to entry n of names.
    EXPECT_EQ(kinds, (std::vector<FourCharCode>{MakeFourCharCode("PICT"), MakeFourCharCode("TTR ")}))
        << "the first one's kind";

    ScriptedUser user;
    user.answer = [](win32::EngineDialog* d) {
        SaveDialogScreenshot(*d);
        return std::string("bCancel");
    };
    HotLinkReference link{};
    EXPECT_FALSE(ChooseObjectHotLink(area, 1, &link));
    ASSERT_EQ(user.shown.size(), 1u);
    EXPECT_EQ(user.shown[0].name, "ct_HLChoose");
    EXPECT_EQ(user.shown[0].texts["vTitle"], "Hot Links");
    EXPECT_FALSE(user.shown[0].enabled["vOK"]) << "nothing chosen yet";
}

TEST_F(EditorDialogs, TheSelectionIsPublishedUnderTheNameGiven) {
    const Handle shape = AddRectangle(100);
    // Selecting changes only the object itself, so the area's selection group has to be rebuilt
    // before a command uses it.
    SetObjectSelected(shape, true);
    RebuildSelectionGroup(area);
    // The engine takes the publication and the area's registration.
    EngineRecorder engine{52, 59};
    ScriptedUser user;
    user.answer = [](win32::EngineDialog* d) {
        SaveDialogScreenshot(*d);
        d->texts["vName"] = "Quarter";
        return std::string("bOK");
    };
    GetMenuHandler(area, 7, 9);
    ASSERT_EQ(user.shown.size(), 1u);
    EXPECT_EQ(user.shown[0].name, "ct_HLPublish");
    // The name typed in the dialog is looked up as a Pascal string, its length of 7 in the first
    // byte.
    EXPECT_NE(FindHotLink(area, MakeFourCharCode("PICT"), reinterpret_cast<const uint8_t*>("\x07Quarter")), 0u);
    EXPECT_NE(engine.Last(52), nullptr);
    EXPECT_TRUE(user.alerts.empty());
    // The same name again: the note, nothing more.
    GetMenuHandler(area, 7, 9);
    // The answer still enters "Quarter", which is now taken. The count was 0 after the first run,
    // so this alert comes from the repeat.
    EXPECT_EQ(user.alerts.size(), 1u);
}

TEST_F(EditorDialogs, AFieldFormatNamesItsDateOrTimeFormat) {
    ScriptedUser user;
    // The list element that the scripted user picks when the answer is "vList".
    user.listChoice = 20;
    std::vector<std::string> clicks;
    user.answer = [&clicks](win32::EngineDialog* d) {
        const std::string next = clicks.front();
        clicks.erase(clicks.begin());
        // The picture is taken at the last step, when the list already shows the chosen element.
        if (next == "bOK") SaveDialogScreenshot(*d);
        return next;
    };
    clicks = {"vList", "bOK"};
    int16_t date = -1, time = -1;
    uint8_t format[256] = {0};
    ASSERT_TRUE(RunFieldFormatDialog(area, &date, &time, format));
    // The chosen element sets one code and clears the other: a date format gives its number in
    // date and 0 in time.
    EXPECT_EQ(date, 2) << "element 20";
    EXPECT_EQ(time, 0);
    uint8_t name[256];
    // The format text returned is the chosen element's own name, read here from the same string
    // list for comparison.
    TbxGetIndString(name, 14511, 20);
    EXPECT_EQ(PascalText(format), PascalText(name));

    user.listChoice = 3;
    clicks = {"vList", "bOK"};
    ASSERT_TRUE(RunFieldFormatDialog(area, &date, &time, format));
    // Element 3 is neither a date nor a time format, so both codes go back to 0, and the 2 from
    // the run before does not linger.
    EXPECT_EQ(date, 0);
    EXPECT_EQ(time, 0);
    clicks = {"bCancel"};
    // Both are set to 7 because cancelling writes here too. The dialogs above leave their
    // arguments alone, but a caller of this one must not expect its old codes back.
    date = time = 7;
    EXPECT_FALSE(RunFieldFormatDialog(area, &date, &time, format));
    EXPECT_EQ(date, 0) << "cancelled: both codes 0";
    EXPECT_EQ(time, 0);
}

// The field format item formats every reference of the selected texts, or
// only those among the selected characters of the text being edited, and
// keeps the date or time format the dialog named by its code: a date then
// shows in that format.
TEST_F(EditorDialogs, TheFieldFormatItemFormatsTheSelectedReferences) {
    // A text "T " followed by references to fields 1 and 2 of table 1.
    auto textWithReferences = [&](int32_t top, int16_t count) {
        // The rectangle is given as top, left, bottom, right with y upwards, so the bottom is 20
        // points below the top.
        Handle object = NewTestTextObject(area, "T ", UnitsRect{top * P, 10 * P, (top - 20) * P, 200 * P});
        // Each reference goes in as four characters after the two of "T ": the first at offset 2,
        // the second at 2 + 4 = 6.
        for (int16_t n = 1; n <= count; n++) InsertTestFieldReference(area, object, int16_t(2 + 4 * (n - 1)), 1, n, "0000");
        EXPECT_EQ(AddObjectToArea(area, object), noErr);
        return object;
    };
    // Reads back what the command stored in a reference. Byte 12 tells the sort of format, 1 for a
    // date and 2 for a time; byte 13 is its code, and the text is the format's name.
    auto formatOf = [](Handle object, int16_t n) {
        const Handle entry = GetFieldReference(object, n);
        uint8_t text[256];
        GetFormatText(entry, text);
        return std::tuple<int, int, std::string>(TbxDeref(entry)[12], TbxDeref(entry)[13], PascalText(text));
    };
    // Two references in one text and one in another show that the command reaches every reference
    // of every selected text.
    const Handle first = textWithReferences(-10, 2), second = textWithReferences(-60, 1);
    SetObjectSelected(first, true);
    SetObjectSelected(second, true);
    RebuildSelectionGroup(area);
    EngineRecorder engine{17, 47};
    // Call 17 supplies a field's value: the type goes in long1 and the date as three 16-bit
    // numbers, 6 bytes in all.
    engine.Answer(17, [](EngineCallbackBlock* b) {
        b->long1.Set(kFieldDate);
        const int16_t date[3] = {2, 3, 2026};
        std::memcpy(b->dateValue, date, 6);
    });
    // Call 47 turns the date into text. The reply is a length byte and five characters; the
    // literal is split because 2 would be read as part of the \x escape.
    engine.Answer(47, [](EngineCallbackBlock* b) { std::memcpy(b->alphaValue, "\x05" "2.3.6", 6); });
    ScriptedUser user;
    uint8_t name[256];
    TbxGetIndString(name, 14511, 20);
    user.listChoice = 20;
    // The counter lives in the lambda: the first call picks from the list and later ones accept.
    // It is not reset, so the second run below needs a new lambda.
    user.answer = [n = 0](win32::EngineDialog*) mutable { return std::string(n++ == 0 ? "vList" : "bOK"); };
    // The command source is shared state, so it is put back at the end of the test.
    ChartState()->commandSource = kCommandFromMenu;
    ASSERT_EQ(GetMenuHandler(area, 7, 2), 0);
    using Format = std::tuple<int, int, std::string>;
    EXPECT_EQ(formatOf(first, 1), Format(1, 2, PascalText(name))) << "date format 2";
    EXPECT_EQ(formatOf(first, 2), Format(1, 2, PascalText(name)));
    EXPECT_EQ(formatOf(second, 1), Format(1, 2, PascalText(name)));
    ASSERT_NE(engine.Last(47), nullptr);
    // The code kept in the reference is handed on with the call in long2, so the engine formats
    // the date the chosen way.
    EXPECT_EQ(engine.Last(47)->long2.Get(), 2) << "the date shown in its format";

    // Editing the first text, its first reference's characters selected: a
    // time format goes to that reference alone.
    SetEditedTextObject(area, first);
    // Offsets 2 to 4 lie within the first reference, which starts right after "T ". The second
    // starts further on and is not touched.
    SetTextSelectionInPort(area, false, 2, 4, TextObjectRecord(first));
    TbxGetIndString(name, 14511, 26);
    user.listChoice = 26;
    user.answer = [n = 0](win32::EngineDialog*) mutable { return std::string(n++ == 0 ? "vList" : "bOK"); };
    ASSERT_EQ(GetMenuHandler(area, 7, 2), 0);
    EXPECT_EQ(formatOf(first, 1), Format(2, 2, PascalText(name))) << "time format 2";
    // Both texts are still selected as objects, so without the narrower rule for edited text these
    // two would have become times as well.
    EXPECT_EQ(std::get<0>(formatOf(first, 2)), 1) << "outside the selected characters";
    EXPECT_EQ(std::get<0>(formatOf(second, 1)), 1) << "not the text being edited";
    ChartState()->commandSource = kCommandFromNothing;
}

// Two tables the user sees around a hidden one; the first holds every type
// of field the choice leaves out, the last a field kept from users.
class ChooseField : public EditorDialogs {
protected:
    void SetUp() override {
        EditorDialogs::SetUp();
        // Field numbers count from 1 in this order, hidden fields and left-out types included. The
        // last value of an entry is its flags; 0x01 hides "password".
        SetTestTables({{"Invoices", {{"number", kFieldLong, 0, 0}, {"logo", kFieldPicture, 0, 0},
                                     {"lines", kFieldSubtableType, 0, 0}, {"notes", kFieldText, 0, 0},
                                     {"scan", kFieldBlob, 0, 0}, {"issued", kFieldDate, 0, 0}}},
                       {"Secret", {{"code", kFieldAlpha, 0, 0}}},
                       {"Clients", {{"name", kFieldAlpha, 0, 0}, {"photo", kFieldPicture, 0, 0},
                                    {"password", kFieldAlpha, 0, 0x01}, {"since", kFieldDate, 0, 0}}}});
        // With table 2 hidden, the second table in the list is number 3, so a mix-up of positions
        // and numbers shows.
        SetTestInvisibleTable(2, true);
    }
    void TearDown() override {
        // The tables are emptied before the base class tears down, so the next test does not find
        // them.
        SetTestTables({});
        EditorDialogs::TearDown();
    }
};

TEST_F(ChooseField, PositionsInTheListsAreTheTablesAndFieldsShown) {
    // Despite its name the function answers the number of the table at a visible position, or 0
    // past the last one.
    EXPECT_EQ(CountHostTables(1), 1);
    EXPECT_EQ(CountHostTables(2), 3) << "the hidden table is not counted";
    EXPECT_EQ(CountHostTables(3), 0);
    // The excluded types are a list ended by 0. Subtables are left out without being named in it.
    const uint8_t noPictures[] = {kFieldBlob, kFieldPicture, 0};
    const uint8_t pictures[] = {kFieldBlob, 0};
    struct Case {
        const uint8_t* excluded;
        int16_t position, field;
    } cases[] = {{noPictures, 1, 1}, {noPictures, 2, 4}, {noPictures, 3, 6}, {noPictures, 4, 0},
                 {pictures, 2, 2}, {pictures, 3, 4}, {pictures, 0, 0}};
    // Invoices without pictures leaves fields 1, 4 and 6, so position 2 is field 4 and position 4
    // finds nothing. With pictures the fields are 1, 2, 4 and 6, so position 3 is field 4.
    // Position 0 is no field and gives 0.
    for (const Case& c : cases)
        EXPECT_EQ(CountHostFieldsOfTypes(1, c.position, c.excluded), c.field) << int(c.position);

    ScriptedUser user;
    // A copy of the dialog at each call, since the lists and buttons change between the steps and
    // each state is checked afterwards.
    std::vector<win32::EngineDialog> steps;
    user.answer = [&steps](win32::EngineDialog* d) {
        steps.push_back(*d);
        // The user picks the second table, then the second field of the refilled list, then
        // accepts.
        switch (steps.size()) {
        case 1: d->numbers["vListTables"] = 2; return std::string("vListTables");
        case 2: d->numbers["vListFields"] = 2; return std::string("vListFields");
        default: SaveDialogScreenshot(*d); return std::string("vOK");
        }
    };
    int16_t table = -1, field = -1;
    ASSERT_TRUE(RunChooseFieldDialog(area, false, &table, &field));
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[0].name, "ct_ChooseField");
    EXPECT_EQ(steps[0].texts["vListTables"], "Invoices\rClients");
    EXPECT_EQ(steps[0].numbers["vListTables"], 1);
    EXPECT_EQ(steps[0].texts["vListFields"], "number\rnotes\rissued") << "no picture, subtable or BLOB";
    EXPECT_FALSE(steps[0].enabled["vOK"]);
    EXPECT_EQ(steps[1].texts["vListFields"], "name\rsince") << "refilled for the table chosen, the hidden field left out";
    // Choosing another table drops the field choice, as a position in the old list would mean a
    // different field in the new one.
    EXPECT_EQ(steps[1].numbers["vListFields"], 0);
    EXPECT_FALSE(steps[1].enabled["vOK"]) << "a table alone is no field";
    EXPECT_TRUE(steps[2].enabled["vOK"]);
    // Positions are turned back into real numbers on the way out: Clients is second in the list
    // but table 3.
    EXPECT_EQ(table, 3);
    EXPECT_EQ(field, 4) << "the second field shown is the fourth of the table";

    // Pictures allowed: the picture is offered; cancelling leaves both.
    steps.clear();
    user.answer = [&steps](win32::EngineDialog* d) {
        steps.push_back(*d);
        return std::string("bCancel");
    };
    // The flag now lets pictures in, so "logo" joins the list; the subtable and the BLOB stay out.
    EXPECT_FALSE(RunChooseFieldDialog(area, true, &table, &field));
    EXPECT_EQ(steps.at(0).texts["vListFields"], "number\rlogo\rnotes\rissued");
    EXPECT_EQ(table, 3);
    EXPECT_EQ(field, 4);
}

TEST_F(EditorDialogs, TheCornerDialogDrawsItsPreviewAndTakesPoints) {
    ScriptedUser user;
    // Measured inside the answer, while the dialog is still open, and checked once it has closed.
    int ink = -1;
    user.answer = [&ink](win32::EngineDialog* d) {
        SaveDialogScreenshot(*d);
        ink = DialogInk(*d, "us1");
        d->numbers["vRound"] = 12;
        return std::string("bOK");
    };
    // The radius is stored in units and entered in points: 8192 is shown as 8, and 12 comes back
    // as 12288.
    int32_t radius = 8 * P;
    ASSERT_TRUE(RunRoundCornersDialog(area, &radius));
    EXPECT_EQ(user.shown[0].numbers["vRound"], 8) << "shown in points";
    EXPECT_GT(ink, 100) << "the rounded frame drawn by the engine's area procedure";
    EXPECT_EQ(radius, 12 * P);
}

// The Fields menu's first item: the chosen field becomes a new object, or a
// reference at the selection of the text being edited.
class FieldChoiceMenu : public EditorDialogs {
protected:
    void SetUp() override {
        EditorDialogs::SetUp();
        // "logo" stands between the other two, so "paid" is third where pictures are offered and
        // second where they are not.
        SetTestTables({{"Invoices", {{"number", kFieldLong, 0, 0}, {"logo", kFieldPicture, 0, 0},
                                     {"paid", kFieldBoolean, 0, 0}}}});
        // The references show themselves, not the (absent) record's values.
        area->settings[kSetFieldDisplay] = 0;
    }
    void TearDown() override {
        SetTestTables({});
        EditorDialogs::TearDown();
    }
    // Chooses the field at the position of the list shown.
    void Choose(int32_t position) {
        // The position is captured by value because the answer runs after this function has
        // returned. The list is used only while shown is empty, so a test that chooses twice must
        // clear shown first.
        user.answer = [this, position](win32::EngineDialog* d) {
            shown.push_back(*d);
            if (shown.size() == 1) {
                d->numbers["vListFields"] = position;
                return std::string("vListFields");
            }
            return std::string("vOK");
        };
    }
    // Puts the text between the two characters that enclose a whole reference. The first two
    // separators enclose the table's name inside it.
    std::string Marked(const std::string& inside) {
        const ChartGlobals* chart = ChartState();
        return std::string(1, char(chart->separatorChars[2])) + inside + std::string(1, char(chart->separatorChars[3]));
    }
    static std::string TextOf(Handle object) {
        const TEHandle record = TextObjectRecord(object);
        const TERec* r = reinterpret_cast<const TERec*>(TbxDeref(Handle(record)));
        // The characters have no terminating zero, so the length must come from the record.
        return std::string(reinterpret_cast<const char*>(TbxDeref(r->hText)), size_t(r->teLength));
    }
    // A text on the page, selected and being edited.
    Handle EditedText(const char* characters) {
        const Handle text = NewTestTextObject(area, characters, UnitsRect{-10 * P, 10 * P, -40 * P, 200 * P});
        // A handle of 0 tells the test that the text could not be added; callers check it before
        // going on.
        if (AddObjectToArea(area, text) != noErr) return 0;
        SetObjectSelected(text, true);
        SetEditedTextObject(area, text);
        // Comes last, so that the group is built from a text that is already in the area and
        // selected.
        RebuildSelectionGroup(area);
        return text;
    }
    static int16_t RefField(Handle entry, int32_t offset) {
        int16_t v;
        // Copied byte by byte, as a 16-bit number at any offset in the entry need not be aligned.
        std::memcpy(&v, TbxDeref(entry) + offset, 2);
        return v;
    }
    ScriptedUser user;
    std::vector<win32::EngineDialog> shown;
};

TEST_F(FieldChoiceMenu, WithoutEditedTextTheFieldBecomesAnObject) {
    const ChartGlobals* chart = ChartState();
    const std::string table = std::string(1, char(chart->separatorChars[0])) + "Invoices" +
                              std::string(1, char(chart->separatorChars[1]));
    // Any field but a picture: a text holding one reference to it. The
    // engine hears which fields the area shows: (table 1, field 1).
    static std::vector<int16_t> announced;
    // The vector is static so that the answer can use it without a capture; it would keep its
    // contents if the test ran again in the same process.
    announced.clear();
    EngineRecorder engine{58};
    engine.Answer(58, [](EngineCallbackBlock* block) {
        // The list arrives as a handle in long4 and its length in pairs in long2. Each pair is two
        // numbers, a table and a field, hence twice the count.
        const Handle pairs = block->long4.GetHandle();
        const auto* p = reinterpret_cast<const int16_t*>(TbxDeref(pairs));
        announced.assign(p, p + 2 * block->long2.Get());
        // The answer disposes the list in the engine's place, as the receiver owns it.
        TbxDisposeHandle(pairs);
    });
    Choose(1);
    GetMenuHandler(area, 7, 1);
    EXPECT_EQ(announced, (std::vector<int16_t>{1, 1}));
    EXPECT_EQ(engine.Last(58)->long3.Get(), int32_t(uint32_t(handle))) << "the area is the subscriber";
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].texts["vListFields"], "number\rlogo\rpaid") << "pictures are offered";
    ASSERT_EQ(ObjectListCount(area->objectList), 1);
    const Handle text = ObjectListAt(area->objectList, 0);
    ASSERT_EQ(ObjectKind(text), kObjectText);
    ASSERT_EQ(FieldReferenceCount(text), 1);
    const Handle entry = GetFieldReference(text, 1);
    EXPECT_EQ(RefField(entry, kRefTable), 1);
    EXPECT_EQ(RefField(entry, kRefField), 1);
    // Starts count from 1, so the reference begins with the first character of the text.
    EXPECT_EQ(RefField(entry, kRefStart), 1);
    EXPECT_EQ(TextOf(text), Marked(table + "number"));
    EXPECT_TRUE(ObjectFlags(text) & kObjectSelected) << "placed and selected";
    EXPECT_TRUE(area->modified);
    EXPECT_EQ(area->actionCode, 5);

    // A picture field: a picture object linked to it, a 72-point square
    // while the field has no picture.
    shown.clear();
    // Position 2 is "logo" here, because the list for a new object includes pictures.
    Choose(2);
    GetMenuHandler(area, 7, 1);
    ASSERT_EQ(ObjectListCount(area->objectList), 2);
    const Handle picture = ObjectListAt(area->objectList, 1);
    ASSERT_EQ(ObjectKind(picture), kObjectPicture);
    EXPECT_EQ(ObjectGet<int16_t>(picture, kPictTable), 1);
    EXPECT_EQ(ObjectGet<int16_t>(picture, kPictField), 2);
    const UnitsRect r = GetObjectRect(picture);
    EXPECT_EQ(r.right - r.left, 72 * P);
    // The top is the larger number, as y grows upwards, so the height is top minus bottom.
    EXPECT_EQ(r.top - r.bottom, 72 * P);
    EXPECT_FALSE(ObjectFlags(text) & kObjectSelected) << "only the new object is selected";

    // Cancelled: nothing new.
    user.answer = [](win32::EngineDialog*) { return std::string("bCancel"); };
    GetMenuHandler(area, 7, 1);
    EXPECT_EQ(ObjectListCount(area->objectList), 2);
}

TEST_F(FieldChoiceMenu, InEditedTextTheReferenceGoesInAtTheSelection) {
    const Handle text = EditedText("Paid: ");
    ASSERT_NE(text, 0u);
    // Equal ends make a caret, here behind the last of the six characters.
    SetTextSelectionInPort(area, false, 6, 6, TextObjectRecord(text));
    // No pictures in a text: the boolean is the second field offered, and
    // its reference shows the two words of the boolean format.
    Choose(2);
    GetMenuHandler(area, 7, 1);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].texts["vListFields"], "number\rpaid");
    ASSERT_EQ(ObjectListCount(area->objectList), 1) << "no new object";
    ASSERT_EQ(FieldReferenceCount(text), 1);
    const Handle entry = GetFieldReference(text, 1);
    // The second field offered is the third of the table: the reference stores the real number,
    // not the position in the list.
    EXPECT_EQ(RefField(entry, kRefField), 3);
    EXPECT_EQ(RefField(entry, kRefStart), 7) << "after the six characters before the caret";
    uint8_t format[256];
    GetFormatText(entry, format);
    EXPECT_EQ(PascalText(format), "True;False");
    const ChartGlobals* chart = ChartState();
    // A reference that has a format shows it after the field's name, with a semicolon between
    // them.
    const std::string reference = std::string(1, char(chart->separatorChars[0])) + "Invoices" +
                                  std::string(1, char(chart->separatorChars[1])) + "paid;True;False";
    EXPECT_EQ(TextOf(text), "Paid: " + Marked(reference));
    // The length counts the enclosing characters too, so start and length together cover the whole
    // reference.
    EXPECT_EQ(RefField(entry, kRefLength), int16_t(Marked(reference).size()));
    EXPECT_TRUE(area->modified);
}

// Closing a form area through the component's entry asks about unsaved
// changes when its document is not kept in a field.
TEST_F(EditorDialogs, ClosingAnExternalWindowAsksAboutItsChanges) {
    // What a form keeps for one area between calls. The slot holds the area's handle, set when the
    // area is created and 0 again once it has closed.
    struct FormObject {
        AreaEventRecord event{};
        Rect rect{0, 0, 300, 500};
        uint8_t name[32] = {0};
        int32_t slot = 0;
    };
    // Sends one event through the component's entry, using a block of four pointers to the form
    // object's parts. The event is rebuilt each time, so nothing is left from the last call, and
    // its first value is returned because the component answers there.
    auto send = [this](FormObject& o, int16_t code, intptr_t first, int32_t second) {
        o.event = AreaEventRecord{};
        o.event.eventCode = code;
        o.event.firstValue = first;
        o.event.secondValue = second;
        o.event.reply = 1;
        void* block[4] = {&o.event, &o.rect, o.name, &o.slot};
        intptr_t answer = 0;
        ChartAreaEntry(1, block, &chart->slot, &answer);
        return o.event.firstValue;
    };
    // The form's window, the port the engine calls the component in.
    GrafPtr saved = nullptr;
    // The current port is kept so that it can be restored before the form's window is disposed.
    TbxGetPort(&saved);
    const Rect bounds{40, 40, 460, 760};
    WindowPtr form = TbxNewWindow(nullptr, &bounds, reinterpret_cast<const uint8_t*>("\004Form"), false, 0,
                                  InFrontOfAll(), true, 0);
    ASSERT_NE(form, nullptr);
    TbxSetPort(form);
    ScriptedUser user;
    std::string answer = "vCancel";
    user.answer = [&answer](win32::EngineDialog*) { return answer; };
    FormObject external;
    send(external, kAreaEventCreate, 0, -1);
    ASSERT_NE(external.slot, 0);
    // This area is the one created through the entry and hides the fixture's own area for the rest
    // of the test.
    ChartArea* area = AreaRecord(Handle(uint32_t(external.slot)));
    area->settings[kSetAskToSave] = 1;
    area->modified = 1;
    EXPECT_EQ(send(external, kAreaEventClose, 0, 0), 122) << "cancelled: the area stays";
    ASSERT_EQ(user.shown.size(), 1u);
    EXPECT_EQ(user.shown[0].name, "ct_SaveChanges");
    EXPECT_TRUE(user.shown[0].enabled["vCancel"]);
    // A cancelled close must leave the slot filled, because the form goes on using the area.
    ASSERT_NE(external.slot, 0);
    // The engine closing for good (130): no cancel; discarding closes.
    answer = "vDiscard";
    send(external, kAreaEventClose, 130, 0);
    ASSERT_EQ(user.shown.size(), 2u);
    EXPECT_FALSE(user.shown[1].enabled["vCancel"]);
    EXPECT_EQ(external.slot, 0);

    // A form area whose document lives in a field is not asked about.
    FormObject stored;
    // The name is a Pascal string: a length byte of 7 and seven characters, 8 bytes copied.
    std::memcpy(stored.name, "\007vStored", 8);
    send(stored, kAreaEventCreate, 0, 0);
    ASSERT_NE(stored.slot, 0);
    ChartArea* inField = AreaRecord(Handle(uint32_t(stored.slot)));
    // The same two settings that brought up the question before; the table and field numbers below
    // must be enough to suppress it.
    inField->settings[kSetAskToSave] = 1;
    inField->modified = 1;
    inField->tableNumber = 1;
    inField->fieldNumber = 2;
    send(stored, kAreaEventClose, 0, 0);
    // The count is still 2 from the first area, so this one closed without a dialog.
    EXPECT_EQ(user.shown.size(), 2u);
    EXPECT_EQ(stored.slot, 0);
    // The port goes back first, so that the disposed window is not left as the current one.
    TbxSetPort(saved);
    TbxDisposeWindow(form);
}

TEST_F(FieldChoiceMenu, TheFieldsMenuSwitchesBetweenValuesAndReferences) {
    Choose(1);
    GetMenuHandler(area, 7, 1);
    ASSERT_EQ(ObjectListCount(area->objectList), 1);
    const Handle text = ObjectListAt(area->objectList, 0);
    const ChartGlobals* chart = ChartState();
    const std::string reference = Marked(std::string(1, char(chart->separatorChars[0])) + "Invoices" +
                                         std::string(1, char(chart->separatorChars[1])) + "number");
    // The reference as first shown; the switch back to references at the end must rebuild exactly
    // this text.
    ASSERT_EQ(TextOf(text), reference);
    // Values: there is no record, so the value is a single space; the
    // reference keeps its place and its length follows the text.
    GetMenuHandler(area, 7, 6);
    EXPECT_EQ(area->settings[kSetFieldDisplay], 1);
    EXPECT_EQ(TextOf(text), " ");
    // The length is kept in step with what is shown, now one character, as a stale one would reach
    // past the end of the text.
    EXPECT_EQ(RefField(GetFieldReference(text, 1), kRefLength), 1);
    // The selection refreshed: still the value.
    GetMenuHandler(area, 7, 4);
    // The refresh works out the values again without switching the display mode, which only item 6
    // does.
    EXPECT_EQ(TextOf(text), " ");
    // And back to the references.
    GetMenuHandler(area, 7, 6);
    EXPECT_EQ(area->settings[kSetFieldDisplay], 0);
    EXPECT_EQ(TextOf(text), reference);
    EXPECT_EQ(RefField(GetFieldReference(text, 1), kRefLength), int16_t(reference.size()));
}

TEST_F(FieldChoiceMenu, SelectedCharactersBecomeAReferenceToTheFieldTheyName) {
    const Handle text = EditedText("Sum: number");
    ASSERT_NE(text, 0u);
    const ChartGlobals* chart = ChartState();
    // The engine knows "number" as the first table's first field, and
    // nothing else.
    EngineRecorder engine{50};
    // The engine gets the selected characters as a Pascal string and answers with the table and
    // field they name, or with 0 for both when they name none.
    engine.Answer(50, [](EngineCallbackBlock* block) {
        const bool known = std::string(reinterpret_cast<const char*>(block->text + 1), block->text[0]) == "number";
        block->tableNumber = known ? 1 : 0;
        block->fieldNumber = known ? 1 : 0;
    });
    // "Sum: " takes offsets 0 to 4, so 5 to 11 is exactly "number".
    SetTextSelectionInPort(area, false, 5, 11, TextObjectRecord(text));
    GetMenuHandler(area, 7, 3);
    ASSERT_EQ(engine.sent.size(), 1u);
    ASSERT_EQ(FieldReferenceCount(text), 1);
    EXPECT_EQ(RefField(GetFieldReference(text, 1), kRefTable), 1);
    // The selection began at offset 5, which is 6 counted from 1.
    EXPECT_EQ(RefField(GetFieldReference(text, 1), kRefStart), 6);
    const std::string field = Marked(std::string(1, char(chart->separatorChars[0])) + "Invoices" +
                                     std::string(1, char(chart->separatorChars[1])) + "number");
    EXPECT_EQ(TextOf(text), "Sum: " + field);
    // Characters that name no field: an expression of their own, and a
    // single character is enough.
    SetTextSelectionInPort(area, false, 0, 3, TextObjectRecord(text));
    GetMenuHandler(area, 7, 3);
    // References are numbered by their place in the text, so the new one in front becomes number 1
    // and the field moves to number 2.
    ASSERT_EQ(FieldReferenceCount(text), 2);
    // A table number of -3 marks an expression rather than a field.
    EXPECT_EQ(RefField(GetFieldReference(text, 1), kRefTable), -3);
    EXPECT_EQ(TextOf(text), Marked("Sum") + ": " + field);
    // "Sum" grows from 3 to 5 characters with its enclosing marks, so the field's start moves from
    // 6 to 8: five characters, the colon and space, and one for counting from 1.
    EXPECT_EQ(RefField(GetFieldReference(text, 2), kRefStart), int16_t(Marked("Sum").size() + 3))
        << "the later reference moved along";
    // Nothing selected: nothing changes.
    SetTextSelectionInPort(area, false, 2, 2, TextObjectRecord(text));
    // A caret has no characters to convert, so the command leaves both references as they are.
    GetMenuHandler(area, 7, 3);
    EXPECT_EQ(FieldReferenceCount(text), 2);
}
