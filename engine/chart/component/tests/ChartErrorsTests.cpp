// The error alerts' texts, the alert kinds, the placement of the
// component's dialogs and the interface font's size.
#include "engine/chart/component/ChartErrors.h"
#include "engine/chart/component/ChartHandles.h"
#include "engine/chart/tests/ChartTestSupport.h"
#include "platform/screen/EventQueue.h"
#include "platform/toolbox/Pictures.h"
#include "platform/win32/DialogResponder.h"
#include "platform/win32/Input.h"
#include "platform/toolbox/Windows.h"
#include "platform/toolbox/Worlds.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Runs the component's alerts, dialogs, colour items and small lists against a recorded engine and
// a simulated toolbox. The alert tests put a handler in for selector 249 that copies the Pascal
// string out of the block into gShown, and the tests read it after the call returns. Tests that
// need the component's resources open an EngineResourceFile first and keep it for their whole
// scope; those that read the chart state start a chart after it. The dialog tests instead build a
// resource file of their own, so that the template's size is known exactly.
std::string gShown;
void RecordAlertText(EngineCallbackBlock* block) {
    const auto* text = static_cast<const uint8_t*>(block->long1.GetPointer());
    gShown.assign(reinterpret_cast<const char*>(text + 1), text[0]);
}

TEST(ChartErrors, EachNumberShowsItsText) {
    EngineResourceFile resources;
    EngineRecorder engine{249};
    engine.Answer(249, RecordAlertText);
    // The last three numbers, -50, 0 and 67, have no text of their own and get the general text
    // with the number written into it.
    struct Case {
        int16_t number;
        const char* text;
    } cases[] = {
        {26, "A chart area holds at most 32700 objects."},
        {1, "The chart area is not valid."},
        {2, "A value given to the chart command is not valid."},
        {-43, "The file was not found."},
        {-108, "There is not enough memory."},
        {-102, "The clipboard holds no data of this kind."},
        {-50, "An error occurred: -50"},
        {0, "An error occurred: 0"},
        {67, "An error occurred: 67"},
    };
    for (const Case& c : cases) {
        // Cleared for each number, so that one that shows nothing cannot pass on the text left by
        // the number before it.
        gShown.clear();
        EXPECT_EQ(ShowChartError(nullptr, c.number), 2);
        EXPECT_EQ(gShown, c.text) << c.number;
    }
    // Each number may put up exactly one alert; a second one for the same number would show here
    // and not in the text.
    EXPECT_EQ(engine.sent.size(), std::size(cases));
}

TEST(ChartErrors, TheConfirmationAnswersOneOnlyWhenConfirmed) {
    // Static because the handler is a lambda without captures, which cannot reach a local
    // variable; it is read when the alert runs, so it can change between calls.
    static int32_t confirmed;
    EngineRecorder engine{249, 250};
    engine.Answer(250, [](EngineCallbackBlock* block) { block->long2.Set(confirmed); });
    static const uint8_t text[] = "\x05" "Sure?";
    confirmed = 1;
    EXPECT_EQ(ShowAlertText(nullptr, kChartConfirmAlert, text), 1);
    confirmed = 0;
    EXPECT_EQ(ShowAlertText(nullptr, kChartConfirmAlert, text), 2);
    EXPECT_EQ(ShowAlertText(nullptr, kChartNoteAlert, text), 2);
    // 14599 is no alert the component knows: it answers 2 like an alert that was not confirmed,
    // and the list below shows that no engine call was made for it.
    EXPECT_EQ(ShowAlertText(nullptr, 14599, text), 2);
    EXPECT_EQ(engine.Selectors(), (std::vector<int16_t>{250, 250, 249}));
}

TEST(ChartErrors, InterfaceFontHeightsMapToPoints) {
    struct Case {
        // The heights from 8 to 24 give about three quarters of the height, 12 giving 9 and 24
        // giving 18. Outside them the result is smaller: 28 gives 16, not 21, and 7 gives 4.
        int32_t height, points;
    } cases[] = {{8, 6}, {9, 7}, {10, 7}, {12, 9}, {13, 9}, {16, 12}, {17, 12}, {20, 15},
                 {21, 15}, {24, 18}, {7, 4}, {25, 14}, {28, 16}};
    for (const Case& c : cases) EXPECT_EQ(SystemFontSizeForHeight(c.height), c.points) << c.height;
    // The default interface font is 11 pixels high: 8 points.
    EXPECT_EQ(GetSystemFontSize(), 8);
    // Room for a length byte and 255 characters, the longest Pascal string.
    uint8_t name[256];
    GetDefaultGuiFontName(name);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(name + 1), name[0]), "MS Sans Serif");
}

// A dialog template 400 pixels high with its item list, in a file of its own.
class DialogTemplate : public ::testing::Test {
protected:
    // The order matters: the file has to be created and opened, and then made the current one,
    // because TbxAddResource adds to the current resource file. The process id in the name keeps
    // test runs that go on at the same time out of each other's file.
    void SetUp() override {
        TbxResetResources();
        path = (std::filesystem::temp_directory_path() / ("qz_chart_dlog_" + std::to_string(::getpid()) + ".RSR"))
                   .string();
        std::filesystem::remove(path);
        TbxCreateResFile(path.c_str());
        file = TbxOpenResFile(path.c_str());
        // A fatal failure here makes the test framework skip the test body, but TearDown still
        // runs and removes the file.
        ASSERT_GT(file, 0);
        TbxUseResFile(file);
        const uint8_t dlog[22] = {0, 0, 0, 0, 0x01, 0x90, 0x01, 0x2C, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0x1B, 0x58, 0, 0};
        Handle h = TbxNewHandle(sizeof dlog);
        std::memcpy(TbxDeref(h), dlog, sizeof dlog);
        static const uint8_t noName[1] = {0};
        TbxAddResource(h, MakeFourCharCode("DLOG"), 7000, noName);
        // The item list carries the same number as the template, 7000. Nothing is added under
        // 7001, which the test uses as the missing dialog.
        Handle items = TbxNewHandleClear(2);
        TbxAddResource(items, MakeFourCharCode("DITL"), 7000, noName);
    }
    // The toolbox's resource state is reset before the file beneath it is deleted.
    void TearDown() override {
        TbxResetResources();
        std::filesystem::remove(path);
    }
    std::string path;
    int16_t file = 0;
};

TEST_F(DialogTemplate, ADialogOpensAThirdOfTheFreeHeightBelowTheMenuBar) {
    EXPECT_EQ(CheckDialogResources(nullptr, 7000), noErr);
    EXPECT_NE(CheckDialogResources(nullptr, 7001), noErr);
    ChartDialogRecord record{};
    ASSERT_EQ(NewChartDialog(nullptr, 0, 7000, &record), noErr);
    ASSERT_NE(record.dialog, nullptr);
    const Rect content = TbxWindowContentRect(record.dialog);
    // The screen is 768 high, the menu bar 12 and the window 416, which is the 400 of content and
    // a frame of 8 above and below. That leaves 340 free, a third of it is 113, and the content
    // starts at 12 + 113 + 8 = 133.
    EXPECT_EQ(content.top, 12 + (768 - 12 - 416) / 3 + 8);
    EXPECT_EQ(content.bottom - content.top, 400);
    // Across the screen the window is centred: 300 of content and two frames of 8 make 316, so the
    // content starts at 354 + 8 = 362.
    EXPECT_EQ(content.left, (1024 - 316) / 2 + 8);
    // The record was zeroed before the call, so the -1 here and the 0xFF below can only have been
    // written while the dialog was made.
    EXPECT_EQ(record.icon, -1);
    EXPECT_EQ(record.acceptedKeys[31], 0xFF);
    CloseChartDialog(&record);
    EXPECT_EQ(record.dialog, nullptr);
    ChartDialogRecord missing{};
    EXPECT_NE(NewChartDialog(nullptr, 0, 7001, &missing), noErr);
    EXPECT_EQ(missing.dialog, nullptr);
}

TEST(ChartErrors, PaletteColoursComeFromTheWindowPaletteOnADeepScreen) {
    EngineResourceFile resources;
    StartedChart chart;
    uint32_t packed = 0;
    // Items count from 1 and palette entries from 0, so item 3 reads entry 2.
    ASSERT_TRUE(GetPaletteColor(nullptr, 3, &packed));
    EXPECT_EQ(packed, 0xFFFF9900u) << "entry 2 of 'pltt' 2000";
    EXPECT_FALSE(GetPaletteColor(nullptr, 300, &packed));
}

// The items of a colour menu: palette cells while the palettes show more
// than 8 colours; else the seven basic colours and the colour picker for
// the eighth, which Option opens from any item's colour too.
TEST(ChartErrors, ColourItemsAreCellsOrTheBasicColoursAndThePicker) {
    EngineResourceFile resources;
    StartedChart chart;
    // Stands in for the system's colour dialog. It installs itself when made and takes itself out
    // when destroyed, so no pointer to this local object outlives the test.
    struct Picker final : win32::DialogResponder {
        Picker() { win32::SetDialogResponder(this); }
        ~Picker() override { win32::SetDialogResponder(nullptr); }
        void RunFileDialog(win32::FileDialogSession*) override {}
        bool ChooseFolder(const std::string&, std::string*) override { return false; }
        bool ChooseColor(win32::COLORREF* colour) override {
            // The starting colour is kept before the answer overwrites it, since both travel
            // through the same pointer.
            started.push_back(*colour);
            if (accept) *colour = 0x00336699; // blue 33, green 66, red 99
            return accept;
        }
        bool accept = true;
        std::vector<win32::COLORREF> started;
    } picker;
    uint32_t packed = 0;
    // Exactly 8 is still the small case: cells are used only above 8.
    ChartState()->paletteColorCount = 8;
    ASSERT_TRUE(GetPaletteColor(nullptr, 2, &packed));
    EXPECT_EQ(packed, ChartState()->basicColors[1]) << "red";
    ASSERT_TRUE(GetPaletteColor(nullptr, 8, &packed));
    // The picker's 0x00336699 has red in its lowest byte, while a packed colour has red in its
    // highest: 99, 66, 33 and a zero byte.
    EXPECT_EQ(packed, 0x99663300u) << "the picker's colour";
    picker.accept = false;
    EXPECT_FALSE(GetPaletteColor(nullptr, 8, &packed)) << "cancelled: no colour";
    // Item 9 lies past the picker's item and gives no colour, without opening the picker.
    EXPECT_FALSE(GetPaletteColor(nullptr, 9, &packed));
    picker.accept = true;
    // The Alt key plays the part of Option. It is let go right after the call, or the later call
    // for item 3 would open the picker as well.
    EventQueueSetKey(win32::VK_MENU, true);
    ASSERT_TRUE(GetPaletteColor(nullptr, 3, &packed));
    EventQueueSetKey(win32::VK_MENU, false);
    EXPECT_EQ(packed, 0x99663300u);
    // Item 8 accepted, item 8 cancelled and item 3 with Option held; the last of them is index 2.
    ASSERT_EQ(picker.started.size(), 3u);
    const uint32_t green = ChartState()->basicColors[2];
    // Turns a packed colour round into the picker's byte order. With 0x99663300 the shifts give
    // 0x99, 0x6600 and 0x330000, together 0x00336699.
    EXPECT_EQ(picker.started[2], win32::COLORREF(green >> 24 | (green >> 16 & 0xFF) << 8 | (green >> 8 & 0xFF) << 16))
        << "the picker starts from the item's green";
    ChartState()->paletteColorCount = 16;
    ASSERT_TRUE(GetPaletteColor(nullptr, 3, &packed));
    EXPECT_EQ(packed, 0xFFFF9900u) << "palette entry 2 of a 16-colour menu";
    EXPECT_EQ(picker.started.size(), 3u);
}

TEST(ChartErrors, APopUpWithoutACurrentItemShowsNone) {
    EngineResourceFile resources;
    GWorldPtr world = nullptr, saved = nullptr;
    GDHandle device = 0;
    TbxGetGWorld(&saved, &device);
    const Rect bounds{0, 0, 40, 200};
    ASSERT_EQ(TbxNewGWorld(&world, 0, &bounds), noErr);
    TbxSetGWorld(world, 0);
    static const uint8_t title[] = "\x04" "Size";
    Handle menu = TbxNewMenu(90, title);
    const Rect rect{5, 5, 25, 150};
    Handle control = NewPopupMenuControl(menu, 0, &rect, 0, true, false);
    ASSERT_NE(control, 0u);
    // Cleared after the control is made, so that the log holds only what drawing it adds.
    TbxClearPresentationLog();
    DrawPopupMenuControl(control);
    const auto& log = TbxPresentationLog();
    EXPECT_NE(std::find(log.begin(), log.end(), "DrawString None"), log.end());
    DisposeChartHandle(control);
    TbxDisposeMenu(menu);
    // The saved world is made current again before the test's own is disposed of, so the current
    // port never points at a freed world.
    TbxSetGWorld(saved, device);
    TbxDisposeGWorld(world);
}

TEST(ChartErrors, ShortListsAndTheAreaNameForCopies) {
    Handle list = 0;
    ASSERT_EQ(NewShortList(3, &list), noErr);
    // A four-byte count and three entries of two bytes: 4 + 3 * 2 = 10.
    EXPECT_EQ(TbxGetHandleSize(list), 10);
    ASSERT_EQ(ResizeShortList(list, 5), noErr);
    int32_t count;
    std::memcpy(&count, TbxDeref(list), 4);
    EXPECT_EQ(count, 5);
    DisposeChartHandle(list);
    ChartArea area{};
    std::memcpy(area.documentName, "\x04" "Plan", 5);
    uint8_t name[256];
    GetAreaNameForCopy(&area, name);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(name + 1), name[0]), "Plan_");
    RGBColor color;
    PackColorRef(0x00332211, &color);
    // Each channel's byte is repeated to fill 16 bits. Red is the lowest byte of the colour, 0x11,
    // and blue the third, 0x33.
    EXPECT_EQ(color.red, 0x1111);
    EXPECT_EQ(color.blue, 0x3333);
}

} // namespace
