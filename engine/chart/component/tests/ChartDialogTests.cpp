// The component's dialogs run by the engine itself: the "ct_" protocol
// against the engine's real dialog selectors, and the error alert as the
// engine shows it.
#include "engine/services/EngineResources.h"
#include "engine/services/InternationalTables.h"
#include "engine/chart/charts/Chart3DTypes.h"
#include "engine/chart/charts/ColumnChart.h"
#include "engine/chart/charts/AreaChart.h"
#include "engine/chart/charts/LineChart.h"
#include "engine/chart/charts/PictureChart.h"
#include "engine/chart/charts/PieChart.h"
#include "engine/chart/charts/XYChart.h"
#include "engine/chart/charts/tests/ChartData.h"
#include "engine/chart/component/ChartErrors.h"
#include "engine/chart/component/EngineCalls.h"
#include "engine/chart/tests/ChartTestSupport.h"
#include "engine/chart/tests/TestArea.h"
#include "engine/forms/model/FormDrawing.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/util/resources/tests/ResourceTestSupport.h"
#include "engine/lang/text/TextServices.h"
#include "platform/screen/Png.h"
#include "platform/toolbox/International.h"
#include "platform/toolbox/Pictures.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Windows.h"
#include "platform/win32/DialogResponder.h"
#include "tools/rescomp/ResourceFileIO.h"
#include "tools/rescomp/ResourceSource.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// Runs the chart component's dialogs through the engine and checks what they show, how they react
// to a click and what they store. A ChartDialog names a form, fills it and reads it back, while a
// responder plays the user: it edits the dialog's texts or numbers and returns the name of the
// object clicked. A responder installs itself when built and clears the slot when destroyed, so
// the lives of two must not overlap. The option tests build a chart, send kChartOptionsDialog and
// compare the chart's record with what was entered.
const char* kChartForms = R"(form 7301 "ct_Test"
  page 1
    variable 10 10 30 200 name="vTitle" kind=0 size=30
    variable 40 10 60 90 name="bSave" kind=2 title="Save"
    variable 40 110 60 190 name="bOK" kind=28 option3=2 title="OK"
  end page
end
)";

// Gives the tests a resource file holding the form above, the international tables, text services
// and a current process. The form is compiled from its text for each test, so a change to
// kChartForms needs no other file.
class ChartDialogs : public ResourceFixture {
protected:
    int16_t formsFile = 0;
    void SetUp() override {
        ResourceFixture::SetUp();
        // The byte-swap resource is looked up first because the file it is found in is the one
        // that needs the flip procedure.
        Handle swaps = TbxGetResource(kByteSwapResourceType, kByteSwapResourceId);
        ASSERT_NE(swaps, 0u);
        TbxSetResFileFlipProc(TbxHomeResFile(swaps), FlipEngineFileResource);
        ResourceSourceSet set;
        std::string error;
        ASSERT_TRUE(ParseResourceSource(kChartForms, "forms.txt", set, error)) << error;
        ASSERT_TRUE(WriteResourceFile(PathOf("ChartForms.RSR"), set.resources, error)) << error;
        formsFile = TbxOpenResFile(PathOf("ChartForms.RSR").c_str());
        ASSERT_GT(formsFile, 0);
        // The freshly written forms file gets the same flip procedure as the engine's own file,
        // before any test loads the form from it.
        TbxSetResFileFlipProc(formsFile, FlipEngineFileResource);
        LoadInternationalTables();
        InitTextServices();
        StartTestScheduler();
        MakeIdleTestProcesses(1);
        MakeTestProcessCurrent(1);
    }
    void TearDown() override {
        ClearTestProcesses();
        // TearDown also runs when an ASSERT in SetUp has failed, and then formsFile can still be 0
        // or hold an error value, so it is closed only when positive.
        if (formsFile > 0) TbxCloseResFile(formsFile);
        TbxResetInternationalSettings();
        ResourceFixture::TearDown();
    }
};

// Answers with the names given, one a run, and changes the title on the way.
class Clicking final : public win32::DialogResponder {
public:
    // Installing happens in the constructor, so declaring the object before the dialog runs is
    // enough, and the end of its block leaves no responder.
    explicit Clicking(std::vector<std::string> answers) : answers_(std::move(answers)) {
        win32::SetDialogResponder(this);
    }
    ~Clicking() override { win32::SetDialogResponder(nullptr); }
    std::string AnswerEngineDialog(win32::EngineDialog* dialog) override {
        // The title is taken before the next line overwrites it. The test on empty keeps the first
        // run's title, since later runs would see the replacement.
        if (shownTitle.empty()) shownTitle = dialog->texts["vTitle"];
        dialog->texts["vTitle"] = "Quarterly sales";
        // Once the answers are used up an empty name is returned, so a dialog that comes back more
        // often than expected does not index past the list.
        if (next_ >= answers_.size()) return "";
        return answers_[next_++];
    }
    void RunFileDialog(win32::FileDialogSession*) override {}
    bool ChooseFolder(const std::string&, std::string*) override { return false; }
    bool ChooseColor(win32::COLORREF*) override { return false; }
    std::string shownTitle;

private:
    std::vector<std::string> answers_;
    size_t next_ = 0;
};

// A minimal ChartDialog that records what the component calls on it: Fill supplies the title, Used
// notes the objects clicked, and ReadBack keeps the final text. An empty readBack after a run
// therefore means that ReadBack was not called or found no text.
class TitleDialog : public ChartDialog {
public:
    explicit TitleDialog(const char* form = "ct_Test") : form_(form) {}
    const char* Form() const override { return form_; }
    void Fill(void* context) override {
        // Dialog texts carry their length in the first byte, here 5 for the five letters that
        // follow.
        static const uint8_t title[] = "\x05" "Sales";
        HostSetDialogText(context, "vTitle", title);
    }
    void Used(void*, const char* object) override { used.push_back(object); }
    void ReadBack(void* dialog) override {
        // One length byte and up to 255 characters fit in 256 bytes.
        uint8_t text[256];
        HostGetDialogText(dialog, "vTitle", text);
        // The characters start at text + 1 and text[0] counts them, so the string is built from a
        // length and not from a terminator.
        readBack.assign(reinterpret_cast<char*>(text + 1), text[0]);
    }
    std::vector<std::string> used;
    std::string readBack;

private:
    const char* form_;
};

TEST_F(ChartDialogs, AFinishedDialogIsReadBackAndACancelledOneIsNot) {
    {
        Clicking responder({"bSave", "bOK"});
        TitleDialog dialog;
        EXPECT_EQ(RunChartDialog(dialog), 0);
        EXPECT_EQ(responder.shownTitle, "Sales");
        // "bSave" reaches Used and the dialog goes on; "bOK" ends it and is not reported there. An
        // accepted dialog returns 0.
        EXPECT_EQ(dialog.used, (std::vector<std::string>{"bSave"}));
        EXPECT_EQ(dialog.readBack, "Quarterly sales");
    }
    // No one at the screen: the engine cancels, nothing is read back.
    TitleDialog cancelled;
    // The block above has ended, so its responder is gone. The run gives 20, the same result as
    // for a form that does not exist.
    EXPECT_EQ(RunChartDialog(cancelled), 20);
    EXPECT_TRUE(cancelled.used.empty());
    EXPECT_EQ(cancelled.readBack, "");
}

TEST_F(ChartDialogs, AFormThatDoesNotExistIsNeverRun) {
    // Selector 203 is recorded, so an empty list shows that the missing form was noticed before
    // that call was sent. The result alone could not tell this from a cancelled dialog.
    EngineRecorder runs{203};
    TitleDialog missing("ct_NoSuchForm");
    EXPECT_EQ(RunChartDialog(missing), 20);
    EXPECT_TRUE(runs.sent.empty());
}

// Saves the alert the engine shows for the component's error 26.
class Photographing final : public win32::DialogResponder {
public:
    Photographing() { win32::SetDialogResponder(this); }
    ~Photographing() override { win32::SetDialogResponder(nullptr); }
    std::string AnswerEngineDialog(win32::EngineDialog* dialog) override {
        message = dialog->texts["mess0"];
        // The picture has to be taken here, while the alert's window is still open. If the
        // reference yields no window, saved stays false and the test fails on it.
        if (WindowPtr window = TbxWindowFromReference(dialog->window)) {
            std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
            saved = SavePortPng(window, std::string(QZ_SCREENSHOT_DIR) + "/chart-error-alert.png");
        }
        // Accepting the alert lets ShowChartError return to the test.
        return "bOK";
    }
    void RunFileDialog(win32::FileDialogSession*) override {}
    bool ChooseFolder(const std::string&, std::string*) override { return false; }
    bool ChooseColor(win32::COLORREF*) override { return false; }
    std::string message;
    bool saved = false;
};

TEST_F(ChartDialogs, ErrorTwentySixIsShownByTheEnginesAlert) {
    Photographing responder;
    ShowChartError(nullptr, 26);
    EXPECT_EQ(responder.message, "A chart area holds at most 32700 objects.");
    EXPECT_TRUE(responder.saved);
}

// The column options as a user sets them: the responder reads what the
// dialog shows, clicks "vStack" (which sets the overlap to 100 and lets
// "vProp" be entered), types an overlap of 150 and a gap of -1, and accepts.
class ColumnOptionsUser final : public win32::DialogResponder {
public:
    ColumnOptionsUser() { win32::SetDialogResponder(this); }
    ~ColumnOptionsUser() override { win32::SetDialogResponder(nullptr); }
    std::string AnswerEngineDialog(win32::EngineDialog* dialog) override {
        // The first run notes the opening values and clicks; the second sees what the click
        // changed, then types and closes. The count is kept per object, so each dialog needs a new
        // ColumnOptionsUser.
        if (++runs == 1) {
            shown = dialog->numbers;
            return "vStack";
        }
        afterStack = dialog->numbers;
        if (WindowPtr window = TbxWindowFromReference(dialog->window)) {
            std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
            saved = SavePortPng(window, std::string(QZ_SCREENSHOT_DIR) + "/dialog-ct_ColumnOptions.png");
        }
        dialog->numbers["vProp"] = 1;
        dialog->numbers["vHoriz"] = 1;
        // Both this and the gap below lie outside 0..100 on purpose: the dialog must bring 150
        // down to 100 and -1 up to 0 when it takes them back.
        dialog->numbers["vOver"] = 150;
        dialog->numbers["vGap"] = -1;
        // The same values are typed either way, so the cancelled run shows that edits are dropped
        // and not merely that nothing was entered.
        return accept ? "bOK" : "bCancel";
    }
    void RunFileDialog(win32::FileDialogSession*) override {}
    bool ChooseFolder(const std::string&, std::string*) override { return false; }
    bool ChooseColor(win32::COLORREF*) override { return false; }
    std::map<std::string, int32_t> shown, afterStack;
    bool saved = false, accept = true;
    int runs = 0;
};

TEST_F(ChartDialogs, ColumnOptionsAreShownAndTakenBackForcedIntoRange) {
    // 251 (enterable or not) is recorded rather than run.
    EngineRecorder engine{47, 251};
    auto area = NewArea();
    Handle chart = NewTestChart(area.get(), kValueReal, {{10, 20}, {5, 15}}, Rect{0, 0, 0, 0});
    ASSERT_NE(chart, Handle(0));
    ChartPut<Rect>(chart, kChPlot, Rect{0, 0, 200, 300});
    // An overlap of 20 differs from both the 0 and the 100 used elsewhere here, so the test can
    // tell a value kept from one reset or forced.
    ChartPut<int16_t>(chart, kColumnOverlap, 20);
    {
        ColumnOptionsUser user;
        user.accept = false;
        // Starting from -1 shows that the message itself writes 0 for a cancelled dialog.
        int32_t accepted = -1;
        ASSERT_EQ(SendChartTypeMessage(area.get(), kChartOptionsDialog, 0, &accepted, chart), noErr);
        EXPECT_EQ(accepted, 0);
        EXPECT_EQ(ChartBytes(chart)[kColumnStacking], 0) << "a cancelled dialog changes nothing";
        EXPECT_EQ(ChartGet<int16_t>(chart, kColumnOverlap), 20);
    }
    // The cancelled run has already sent its own enterable calls; without clearing them the list
    // compared below would hold both runs.
    engine.sent.clear();
    ColumnOptionsUser user;
    int32_t accepted = 0;
    ASSERT_EQ(SendChartTypeMessage(area.get(), kChartOptionsDialog, 0, &accepted, chart), noErr);
    EXPECT_EQ(accepted, 1);
    EXPECT_EQ(user.shown["vOver"], 20);
    // The test never sets the gap, so 25 is what the new chart came with.
    EXPECT_EQ(user.shown["vGap"], 25);
    EXPECT_EQ(user.shown["vStack"], 0);
    EXPECT_EQ(user.afterStack["vOver"], 100) << "stacking lays the bars on one another";
    EXPECT_EQ(user.afterStack["vStack"], 1);
    // "vProp" is closed while the bars are side by side, open once stacked.
    std::vector<std::pair<std::string, int>> enterable;
    // The recorder also holds selector 47, so the loop picks out 251, whose block carries the
    // object's name and the enterable flag.
    for (const SentBlock& sent : engine.sent)
        if (sent.selector == 251)
            enterable.emplace_back(reinterpret_cast<const char*>(sent.block.alphaValue), sent.block.flagA);
    // The first two entries come from opening the dialog with stacking off, the third from the
    // click on "vStack".
    EXPECT_EQ(enterable, (std::vector<std::pair<std::string, int>>{{"vStack", 1}, {"vProp", 0}, {"vProp", 1}}));
    EXPECT_TRUE(user.saved);
    const uint8_t* b = ChartBytes(chart);
    // Stacking is one byte for two check boxes: "vStack" with "vProp" gives 2, while "vStack"
    // alone gives 1, as the picture options test shows.
    EXPECT_EQ(b[kColumnStacking], 2);
    EXPECT_EQ(b[kColumnHorizontal], 1);
    EXPECT_EQ(ChartGet<int16_t>(chart, kColumnOverlap), 100);
    EXPECT_EQ(ChartGet<int16_t>(chart, kColumnGap), 0);
    DisposeChartRecord(area.get(), &chart);
    // The check boxes' icons stay loaded.
    ReleaseCheckIcons();
}

// Clicks the objects named, one a run, then accepts.
class Clicks final : public win32::DialogResponder {
public:
    // Unlike Clicking, this one answers "bOK" when its names run out, so a test lists just the
    // clicks that matter and the dialog is still accepted.
    explicit Clicks(std::vector<std::string> names) : names_(std::move(names)) { win32::SetDialogResponder(this); }
    ~Clicks() override { win32::SetDialogResponder(nullptr); }
    std::string AnswerEngineDialog(win32::EngineDialog* dialog) override {
        // Kept from the first run, before a click has changed anything.
        if (shown.empty()) shown = dialog->numbers;
        return next_ < names_.size() ? names_[next_++] : "bOK";
    }
    void RunFileDialog(win32::FileDialogSession*) override {}
    bool ChooseFolder(const std::string&, std::string*) override { return false; }
    bool ChooseColor(win32::COLORREF*) override { return false; }
    std::map<std::string, int32_t> shown;

private:
    std::vector<std::string> names_;
    size_t next_ = 0;
};

// The line options switch a chart between lines and markers only; the
// depth stays as it was.
TEST_F(ChartDialogs, TheFirstLineChoiceMakesAMarkersOnlyChartAndKeepsItsDepth) {
    EngineRecorder engine{47};
    auto area = NewArea();
    // The last argument is the chart's type: 4 here, which the dialog must turn into 5 when "vRb1"
    // is chosen.
    Handle chart = NewTestChart(area.get(), kValueReal, {{10, 20, 15}}, Rect{0, 0, 0, 0}, 4);
    ASSERT_NE(chart, Handle(0));
    ChartPut<Rect>(chart, kChPlot, Rect{0, 0, 200, 300});
    // Two non-zero depths of opposite sign make it visible if the change of type resets them or
    // mixes them up.
    ChartPut<int16_t>(chart, kChDepthH, 10);
    ChartPut<int16_t>(chart, kChDepthV, -10);
    Clicks user({"vRb1"});
    int32_t accepted = 0;
    ASSERT_EQ(SendChartTypeMessage(area.get(), kChartOptionsDialog, 0, &accepted, chart), noErr);
    EXPECT_EQ(accepted, 1);
    EXPECT_EQ(user.shown["vRb3"], 1) << "a line with markers when it opened";
    EXPECT_EQ(ChartBytes(chart)[kChType], 5);
    EXPECT_EQ(ChartBytes(chart)[kLineMarkers], 1);
    EXPECT_EQ(ChartGet<int16_t>(chart, kChDepthH), 10);
    EXPECT_EQ(ChartGet<int16_t>(chart, kChDepthV), -10);
    DisposeChartRecord(area.get(), &chart);
    ReleaseCheckIcons();
}

// The area options stack to 100 percent; the pie's turn its slices.
class Typing final : public win32::DialogResponder {
public:
    // Enters its numbers and accepts in a single run, without clicking the objects. What a click
    // would trigger, such as stacking setting the overlap, needs Clicks instead.
    explicit Typing(std::map<std::string, int32_t> numbers) : numbers_(std::move(numbers)) { win32::SetDialogResponder(this); }
    ~Typing() override { win32::SetDialogResponder(nullptr); }
    std::string AnswerEngineDialog(win32::EngineDialog* dialog) override {
        // Copied before the loop below overwrites the numbers, so tests can compare the opening
        // state with what they typed.
        shown = dialog->numbers;
        for (const auto& [name, value] : numbers_) dialog->numbers[name] = value;
        return "bOK";
    }
    void RunFileDialog(win32::FileDialogSession*) override {}
    bool ChooseFolder(const std::string&, std::string*) override { return false; }
    bool ChooseColor(win32::COLORREF*) override { return false; }
    std::map<std::string, int32_t> shown;

private:
    std::map<std::string, int32_t> numbers_;
};

TEST_F(ChartDialogs, AreaAndPieOptionsAreTakenBack) {
    EngineRecorder engine{47};
    auto area = NewArea();
    Handle chart = NewTestChart(area.get(), kValueReal, {{10, 20, 15}, {5, 8, 6}}, Rect{0, 0, 0, 0}, 1);
    ASSERT_NE(chart, Handle(0));
    ChartPut<Rect>(chart, kChPlot, Rect{0, 0, 200, 300});
    {
        // "vStack" and "vProp" together must be stored as 2, the same coding as for columns.
        Typing user({{"vStack", 1}, {"vProp", 1}, {"vHoriz", 1}});
        int32_t accepted = 0;
        ASSERT_EQ(SendChartTypeMessage(area.get(), kChartOptionsDialog, 0, &accepted, chart), noErr);
        EXPECT_EQ(accepted, 1);
        EXPECT_EQ(user.shown["vStack"], 0);
        EXPECT_EQ(ChartBytes(chart)[kAreaStacking], 2);
        EXPECT_EQ(ChartBytes(chart)[kAreaHorizontal], 1);
    }
    // The handle variable is used again for the pie chart, so the first record has to be disposed
    // of before it is overwritten.
    DisposeChartRecord(area.get(), &chart);
    chart = NewTestChart(area.get(), kValueReal, {{1, 1, 2}}, Rect{0, 0, 0, 0}, 6);
    ASSERT_NE(chart, Handle(0));
    ChartPut<Rect>(chart, kChPlot, Rect{0, 0, 200, 200});
    {
        // The angle opens at 0 and is stored unchanged as 45, since it is already a valid number
        // of degrees.
        Typing user({{"vAngle", 45}});
        int32_t accepted = 0;
        ASSERT_EQ(SendChartTypeMessage(area.get(), kChartOptionsDialog, 0, &accepted, chart), noErr);
        EXPECT_EQ(accepted, 1);
        EXPECT_EQ(user.shown["vAngle"], 0);
        EXPECT_EQ(ChartGet<int16_t>(chart, kPieStartAngle), 45);
    }
    DisposeChartRecord(area.get(), &chart);
    ReleaseCheckIcons();
}

// A list filled from the engine's own resources: a string list and a menu.
class ListDialog : public ChartDialog {
public:
    const char* Form() const override { return "ct_Test"; }
    void Fill(void* context) override {
        // Both fills use the number 14507 and the same array, so the resource type alone decides
        // what is loaded.
        HostFillDialogArrayFromResource(context, "vList", 14507, MakeFourCharCode("STR#"));
        // Read before the second fill, which replaces the array's contents: afterwards element 1
        // is the menu's first item.
        stringItem = Element(context, 2);
        HostFillDialogArrayFromResource(context, "vList", 14507, MakeFourCharCode("MENU"));
        menuItem = Element(context, 1);
    }
    void ReadBack(void*) override {}
    std::string stringItem, menuItem;

private:
    static std::string Element(void* context, int32_t index) {
        // The zeroed buffer gives an empty string, not leftover bytes, if the element is not
        // written.
        uint8_t text[256] = {0};
        HostGetDialogTextArrayElement(context, "vList", index, text);
        return std::string(reinterpret_cast<char*>(text + 1), text[0]);
    }
};

TEST_F(ChartDialogs, AnArrayIsFilledFromAStringListOrAMenu) {
    Clicking responder({"bOK"});
    ListDialog dialog;
    RunChartDialog(dialog);
    EXPECT_EQ(dialog.stringItem, "Delete a Hot Link");
    EXPECT_EQ(dialog.menuItem, "Insert Field\xC9") << "the resource's own character set";
}

// The XY options: "vOK" is off while neither markers nor lines are chosen.
class ClickingRadios final : public win32::DialogResponder {
public:
    // Notes the state of "vOK" at the start of each run, before giving its answer. Entry n
    // therefore shows the effect of the clicks before answer n.
    explicit ClickingRadios(std::vector<std::string> answers) : answers_(std::move(answers)) { win32::SetDialogResponder(this); }
    ~ClickingRadios() override { win32::SetDialogResponder(nullptr); }
    std::string AnswerEngineDialog(win32::EngineDialog* dialog) override {
        // A dialog with no entry for "vOK" counts as enabled. The count comes first because
        // looking up a missing name with [] would insert it as false.
        okEnabled.push_back(!dialog->enabled.count("vOK") || dialog->enabled["vOK"]);
        return next_ < answers_.size() ? answers_[next_++] : "";
    }
    void RunFileDialog(win32::FileDialogSession*) override {}
    bool ChooseFolder(const std::string&, std::string*) override { return false; }
    bool ChooseColor(win32::COLORREF*) override { return false; }
    std::vector<bool> okEnabled;

private:
    std::vector<std::string> answers_;
    size_t next_ = 0;
};

TEST_F(ChartDialogs, XYOptionsKeepOKOffWithoutMarkersOrLines) {
    EngineRecorder engine{47};
    auto area = NewArea();
    Handle chart = NewTestChart(area.get(), kValueReal, {{1, 2, 3}, {4, 5, 6}}, Rect{0, 0, 0, 0}, 8);
    ASSERT_NE(chart, Handle(0));
    ChartPut<Rect>(chart, kChPlot, Rect{0, 0, 200, 300});
    {
        ClickingRadios user({"pRB1", "lRB3", "vOK"});
        int32_t accepted = 0;
        ASSERT_EQ(SendChartTypeMessage(area.get(), kChartOptionsDialog, 0, &accepted, chart), noErr);
        EXPECT_EQ(accepted, 1);
        // The button is on at opening, goes off after "pRB1" removes the markers while there are
        // no lines, and comes back on after "lRB3" chooses lines.
        EXPECT_EQ(user.okEnabled, (std::vector<bool>{true, false, true}));
        EXPECT_EQ(ChartBytes(chart)[kXYMarker], 0);
        // The third line button is stored as 2 and the first marker button as 0, so the record
        // counts choices from 0.
        EXPECT_EQ(ChartBytes(chart)[kXYLine], 2);
    }
    DisposeChartRecord(area.get(), &chart);
    ReleaseCheckIcons();
}

// The picture chart's series pictures, and its pop-up menus' items as the
// options dialog fills them.
class PictureMenusDialog : public ChartDialog {
public:
    const char* Form() const override { return "ct_Test"; }
    void Fill(void* context) override {
        // The order fixes the results: items[0] is the alignment menu and items[1] the size menu.
        for (int16_t menu : {int16_t(14554), int16_t(14550)}) {
            HostFillDialogArrayFromResource(context, "vList", menu, MakeFourCharCode("MENU"));
            std::vector<std::string> shown;
            // Dialog arrays count from 1, so the loop runs up to and including the size.
            for (int32_t i = 1; i <= HostGetDialogArraySize(context, "vList"); i++) {
                uint8_t text[256] = {0};
                HostGetDialogTextArrayElement(context, "vList", i, text);
                shown.emplace_back(reinterpret_cast<char*>(text + 1), text[0]);
            }
            items.push_back(shown);
        }
    }
    void ReadBack(void*) override {}
    std::vector<std::vector<std::string>> items;
};

TEST_F(ChartDialogs, ThePictureChartsPicturesAndMenus) {
    // There are 50 pictures, one for each of the first 50 series, and each must be 16 by 16. Each
    // is released before the next is loaded.
    for (int16_t id = 14700; id <= 14749; id++) {
        Handle picture = TbxGetPicture(id);
        ASSERT_NE(picture, Handle(0)) << id;
        Rect frame;
        TbxGetPictureFrame(picture, &frame);
        EXPECT_EQ(frame.right - frame.left, 16) << id;
        EXPECT_EQ(frame.bottom - frame.top, 16) << id;
        TbxReleaseResource(picture);
    }
    EXPECT_EQ(TbxGetPicture(14750), Handle(0)) << "the 51st series starts again at 14700";
    Clicking responder({"bOK"});
    PictureMenusDialog dialog;
    RunChartDialog(dialog);
    // Stops here if Fill did not run to its end, since the checks below index both lists.
    ASSERT_EQ(dialog.items.size(), 2u);
    EXPECT_EQ(dialog.items[0], (std::vector<std::string>{"Left", "Centred", "Right"}));
    EXPECT_EQ(dialog.items[1], (std::vector<std::string>{"Own size", "Stretched", "Repeated"}));
}

// The picture options: the pop-ups show the alignment and the size modes
// from 1 and give them back; stacking sets the overlap to 100.
TEST_F(ChartDialogs, PictureOptionsTakeTheirMenusItems) {
    EngineRecorder engine{47};
    auto area = NewArea();
    Handle chart = NewTestChart(area.get(), kValueReal, {{10, 20}, {5, 15}}, Rect{0, 0, 0, 0}, 3);
    ASSERT_NE(chart, Handle(0));
    ChartPut<Rect>(chart, kChPlot, Rect{0, 0, 200, 300});
    {
        // Menu items count from 1 and the record from 0 for the size modes: width item 3 is stored
        // as 2. Item 4 lies past the three-item size menu, so the height mode keeps its 1, which
        // the dialog showed as item 2.
        Typing user({{"vLiAlign", 3}, {"vLiHoriz", 3}, {"vLiVert", 4}, {"vGap", 140}});
        int32_t accepted = 0;
        ASSERT_EQ(SendChartTypeMessage(area.get(), kChartOptionsDialog, 0, &accepted, chart), noErr);
        EXPECT_EQ(accepted, 1);
        EXPECT_EQ(user.shown["vLiAlign"], 2) << "centred";
        EXPECT_EQ(user.shown["vLiHoriz"], 1) << "the picture's own width";
        EXPECT_EQ(user.shown["vLiVert"], 2) << "stretched down the bar";
        const uint8_t* b = ChartBytes(chart);
        EXPECT_EQ(b[kPictureHorizontalAlignment], 2);
        EXPECT_EQ(b[kPictureWidthMode], 2);
        EXPECT_EQ(b[kPictureHeightMode], 1) << "item 4 is no size";
        EXPECT_EQ(ChartGet<int16_t>(chart, kColumnGap), 100) << "forced into 0..100";
    }
    {
        // Clicking is needed here because the overlap of 100 comes from handling the click, not
        // from reading back a typed flag. "vProp" stays off, so stacking is stored as 1.
        Clicks user({"vStack"});
        int32_t accepted = 0;
        ASSERT_EQ(SendChartTypeMessage(area.get(), kChartOptionsDialog, 0, &accepted, chart), noErr);
        EXPECT_EQ(ChartBytes(chart)[kColumnStacking], 1);
        EXPECT_EQ(ChartGet<int16_t>(chart, kColumnOverlap), 100);
    }
    DisposeChartRecord(area.get(), &chart);
    ReleaseCheckIcons();
}

// The 3D options forms: numbers forced into 0..100, radio pairs read from
// their first button, check boxes as flags.
TEST_F(ChartDialogs, ThreeDOptionsAreTakenBack) {
    EngineRecorder engine{47};
    auto area = NewArea();
    Handle chart = NewTestChart(area.get(), kValueReal, {{10, 20}, {5, 15}}, Rect{0, 0, 0, 0}, 100);
    ASSERT_NE(chart, Handle(0));
    {
        // "CatGap" and "CatWidth" are a radio pair, so both are set to move the choice from the
        // first button to the second. The category value of 140 must come back as 100, while 30 is
        // in range and stays as it is.
        Typing user({{"vCatVal", 140}, {"vSerVal", 30}, {"CatGap", 0}, {"CatWidth", 1}, {"vTops", 1}});
        int32_t accepted = 0;
        ASSERT_EQ(SendChartTypeMessage(area.get(), kChartOptionsDialog, 0, &accepted, chart), noErr);
        EXPECT_EQ(accepted, 1);
        EXPECT_EQ(user.shown["CatGap"], 1);
        EXPECT_EQ(user.shown["CatWidth"], 0);
        EXPECT_EQ(user.shown["vCatVal"], 75);
        const uint8_t* b = ChartBytes(chart);
        // This flag follows "CatGap", the pair's first button, and is now 0. The series pair was
        // not touched, and its flag is 1.
        EXPECT_EQ(b[kColumn3DCategoryGap], 0);
        EXPECT_EQ(b[kColumn3DSeriesGap], 1);
        EXPECT_EQ(ChartGet<int16_t>(chart, kColumn3DCategoryValue), 100);
        EXPECT_EQ(ChartGet<int16_t>(chart, kColumn3DSeriesValue), 30);
        EXPECT_EQ(b[kColumn3DTopsOnly], 1);
    }
    DisposeChartRecord(area.get(), &chart);
    chart = NewTestChart(area.get(), kValueReal, {{10, 20}, {5, 15}}, Rect{0, 0, 0, 0}, 105);
    ASSERT_NE(chart, Handle(0));
    {
        // The dialog opens with "vOval" chosen, so the shape of 1 stored afterwards comes from
        // this click.
        Clicks user({"vSquare"});
        int32_t accepted = 0;
        ASSERT_EQ(SendChartTypeMessage(area.get(), kChartOptionsDialog, 0, &accepted, chart), noErr);
        EXPECT_EQ(accepted, 1);
        EXPECT_EQ(user.shown["vOval"], 1);
        EXPECT_EQ(ChartGet<int16_t>(chart, kSpike3DShape), 1) << "square markers";
    }
    DisposeChartRecord(area.get(), &chart);
    ReleaseCheckIcons();
}

} // namespace
