// Changing a selected chart's type through the Chart menu's dialog
// ("ct_ChartType", answered by a scripted user), the type submenus and the
// pop-up at a click, and what the dialog's buttons mean.
#include "engine/chart/editor/ChartTypeChanges.h"

#include "engine/chart/charts/ChartTypes.h"
#include "engine/chart/component/ChartGlobals.h"
#include "engine/chart/editor/ChartMenus.h"
#include "engine/chart/objects/ObjectFlags.h"
#include "engine/chart/objects/Selection.h"
#include "engine/chart/tests/ChartDialogFixture.h"
#include "engine/forms/dialogs/tests/DialogScreenshots.h"
#include "platform/screen/EventQueue.h"
#include "platform/screen/Png.h"
#include "platform/toolbox/Devices.h"
#include "platform/toolbox/Pictures.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Windows.h"
#include "platform/toolbox/Worlds.h"

#include <set>

#include <gtest/gtest.h>

namespace {

// Adds to the dialog fixture a short way to ask which type a chart has now, the result most of
// these tests look at.
class ChartTypeChanges : public ChartDialogFixture {
protected:
    // Goes from the chart object to its record and reads the type byte anew on each call, so it
    // sees a change made by the menu call just before.
    static int16_t TypeOf(Handle object) { return ChartBytes(ChartRecordOf(object))[kChType]; }
};

} // namespace

// Opens the dialog three times on one chart: accepted as it stands, cancelled after a choice, and
// accepted after the same choice. Even the first changes the type, because types 4 and 5 share
// button 3 and that button stands for type 4.
TEST_F(ChartTypeChanges, TheDialogShowsTheChartsButtonAndTheChoiceBecomesItsType) {
    const Handle chart = AddSelectedChart(5);
    ScriptedUser user;
    // Each button shows its type's picture: the columns in the series' blue,
    // the pie's slices in their own colours.
    int columnBlue = -1, pieGreen = -1;
    user.answer = [&](win32::EngineDialog* d) {
        SaveDialogScreenshot(*d);
        // The pixels are counted inside the answer, while the dialog is there to be looked at. The
        // counts start at -1, so they would also fail if the answer had not run.
        columnBlue = DialogPixels(*d, "vPict1", 0x2244CC, false);
        pieGreen = DialogPixels(*d, "vPict2", 0x229933, false);
        return std::string("bOK");
    };
    GetMenuHandler(area, 5, 1);
    ASSERT_EQ(user.shown.size(), 1u);
    auto& shown = user.shown[0];
    EXPECT_EQ(shown.name, "ct_ChartType");
    EXPECT_EQ(shown.numbers["type3"], 1) << "a line chart with markers shows the line chart's button";
    EXPECT_EQ(shown.numbers["type1"], 0);
    EXPECT_FALSE(shown.texts["vName3"].empty()) << "each button is named";
    EXPECT_GT(columnBlue, 20);
    EXPECT_GT(pieGreen, 10);
    EXPECT_EQ(TypeOf(chart), 4) << "accepting button 3 makes a line chart";
    EXPECT_EQ(area->modified, 1);

    // Another button chosen, then cancelled: nothing changes.
    user.answer = [](win32::EngineDialog* d) {
        // The script writes the values directly and does not click the buttons, so it has to
        // switch the old one off as well as the new one on.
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

// Takes one chart through the submenus and the pop-up: from type 2 to 4, then to 1 after a
// confirmation, then to 7. Item numbers are not type numbers: item 3 of menu 13 gives type 4.
TEST_F(ChartTypeChanges, TheSubmenusAndThePopUpChangeTheType) {
    const Handle chart = AddSelectedChart(2);
    GetMenuHandler(area, 13, 3);
    EXPECT_EQ(TypeOf(chart), 4) << "menu 13 item 3 is the line chart";
    GetMenuHandler(area, 14, 1);
    EXPECT_EQ(TypeOf(chart), 4) << "a two-dimensional chart takes no three-dimensional type";

    // A two-dimensional chart asks first when the area wants it.
    area->settings[kSetAskTypeChange] = 1;
    {
        // The scripted user lives only in this block, so it is gone before the picker below
        // registers itself. Refusing the question must leave type 4 in place, and agreeing to it
        // makes it type 1.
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
        // Registers itself as the dialog responder for as long as it lives; the destructor takes
        // the pointer away again so that it does not outlast the object.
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
    // The chart has type 1 by now, which is the first line, so the pop-up starts there.
    PopUpChartTypeMenu(area, Point{20, 20}, chart);
    EXPECT_EQ(picker.count, 7u);
    EXPECT_EQ(picker.first, 1) << "item 1 under the mouse";
    EXPECT_EQ(TypeOf(chart), 7);
    EXPECT_EQ(ChartState()->commandSource, kCommandFromMenu);
}

// Button numbers are used twice: button 1 is type 2 among the flat types and type 100 among the
// deep ones, so ButtonChartType needs the flag. The way back needs none, since the type itself
// tells the two apart.
TEST_F(ChartTypeChanges, ButtonsAndTypesMapBothWays) {
    const struct {
        int16_t type, button;
    } flat[] = {{2, 1}, {6, 2}, {4, 3}, {1, 4}, {8, 5}, {7, 6}, {3, 7}};
    for (const auto& c : flat) {
        EXPECT_EQ(ChartTypeButton(c.type), c.button) << c.type;
        EXPECT_EQ(ButtonChartType(false, c.button), c.type);
    }
    // This direction has no way back: type 5 lights button 3, but button 3 gives type 4.
    EXPECT_EQ(ChartTypeButton(5), 3);
    EXPECT_EQ(ChartTypeButton(80), 0) << "type 80 sets none";
    // Buttons 2 and 3 are crossed here: they stand for 102 and 101. There are six deep buttons
    // against seven flat ones, so button 7 gives 0.
    const int16_t deep[] = {100, 102, 101, 103, 104, 105};
    for (int16_t b = 1; b <= 6; ++b) {
        EXPECT_EQ(ButtonChartType(true, b), deep[b - 1]);
        EXPECT_EQ(ChartTypeButton(deep[b - 1]), b);
    }
    EXPECT_EQ(ButtonChartType(true, 7), 0);
}

namespace {
// -1 means that no dialog message has arrived, which keeps it apart from 0, the answer for no
// screen.
intptr_t gScreenSent = -1;
// Stands in for a chart type's handler. It notes the argument of the dialog message, which is the
// screen, and answers 0; other messages are accepted without touching the answer.
OSErr RecordingOptions(ChartArea*, int16_t message, intptr_t argument, int32_t* answer, Handle) {
    if (message == kChartOptionsDialog) {
        gScreenSent = argument;
        if (answer) *answer = 0;
    }
    return noErr;
}
} // namespace

// The type's command is told the screen to show its window on: by where
// the command came from, the screen under the area, the mouse or the
// selected chart, and none where it has nowhere to go.
TEST_F(ChartTypeChanges, TheTypesCommandIsGivenTheScreenItComesFrom) {
    const Handle chart = AddSelectedChart(2);
    // The swap hands back the handler that was there, and the last line of the test puts it back,
    // so type 2 works normally for whatever runs next.
    const ChartTypeHandler column = SwapChartTypeHandler(2, RecordingOptions);
    // Going through uint32_t keeps the handle from being sign-extended when it is widened, so it
    // can be compared with the argument the handler receives.
    const intptr_t screen = intptr_t(uint32_t(TbxGetMainDevice()));
    const Rect bounds = TbxDerefAs<GDevice>(TbxGetMainDevice())->gdRect;
    ChartGlobals* globals = ChartState();
    ASSERT_NE(globals, nullptr);
    const uint8_t colour = globals->colorMode;
    const int8_t kind = area->kind;
    // The offscreen area's world lies on no screen.
    globals->colorMode = 1;
    globals->commandSource = kCommandFromRoutine;
    RunChartTypeCommand(area, chart);
    EXPECT_EQ(gScreenSent, 0);
    // Shown in a window on the screen.
    const Rect frame{40, 40, 360, 460};
    // The title is a Pascal string of length 4. It is written in two pieces because the A of Area
    // is a hex digit: in one piece the escape would be read as 0x4A and the length would be lost.
    WindowPtr window = TbxNewCWindow(nullptr, &frame, reinterpret_cast<const uint8_t*>("\x04" "Area"), false, 0,
                                     nullptr, false, 0);
    ASSERT_NE(window, nullptr);
    const GrafPtr offscreen = area->drawingWindow;
    area->drawingWindow = window;
    // One row for each way a command can arise. The rows from a menu differ in area kind and
    // mouse: with kAreaFullEditing the screen follows the mouse, with kAreaInEditorWindow none is
    // sent even though the mouse is on one. Points are written vertical first.
    struct Case {
        const char* what;
        uint8_t colour;
        int16_t source;
        int8_t kind;
        Point mouse;
        intptr_t expected;
    } cases[] = {
        {"a language command: the area's screen", 1, kCommandFromRoutine, kind, {5, 5}, screen},
        {"a key: the area's screen", 1, kCommandFromKey, kind, {5, 5}, screen},
        {"a double click: the selected chart's screen", 1, kCommandFromDoubleClick, kind, {5, 5}, screen},
        {"a menu in a form: the screen under the mouse", 1, kCommandFromMenu, kAreaFullEditing, {5, 5}, screen},
        {"a menu in a form, the mouse on no screen", 1, kCommandFromMenu, kAreaFullEditing,
         {int16_t(bounds.bottom + 50), int16_t(bounds.right + 50)}, 0},
        {"a menu in the editor window: none", 1, kCommandFromMenu, kAreaInEditorWindow, {5, 5}, 0},
        {"no command", 1, kCommandFromNothing, kind, {5, 5}, 0},
        {"no colour drawing", 0, kCommandFromRoutine, kind, {5, 5}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        globals->colorMode = c.colour;
        globals->commandSource = c.source;
        area->kind = c.kind;
        EventQueueSetMouse(c.mouse);
        // Reset before each row; otherwise a command that sent nothing would pass with the value
        // left by the row before.
        gScreenSent = -1;
        RunChartTypeCommand(area, chart);
        EXPECT_EQ(gScreenSent, c.expected);
    }
    // An area lying wholly off the screens has none.
    globals->colorMode = 1;
    globals->commandSource = kCommandFromRoutine;
    area->kind = kind;
    const Rect view = area->viewRect;
    // The window stays on the screen and only the area's rectangle moves, 100 pixels beyond the
    // bottom right corner, so the answer 0 must come from where the area lies in its window.
    area->viewRect = Rect{int16_t(bounds.bottom + 100), int16_t(bounds.right + 100), int16_t(bounds.bottom + 200),
                          int16_t(bounds.right + 200)};
    RunChartTypeCommand(area, chart);
    EXPECT_EQ(gScreenSent, 0);
    area->viewRect = view;
    // The area gets its offscreen world back before the window is disposed of, so that it does not
    // point at a window that no longer exists.
    area->drawingWindow = offscreen;
    TbxDisposeWindow(window);
    globals->colorMode = colour;
    SwapChartTypeHandler(2, column);
}

// The 31 pictures of the types and styles: each 24 x 24, each different from
// the others, each drawing something on its white ground; saved as one sheet
// for a reviewer.
TEST_F(ChartTypeChanges, EveryTypeAndStylePictureDrawsItsOwnThumbnail) {
    GWorldPtr savedPort = nullptr, world = nullptr;
    GDHandle savedDevice = 0;
    // The current port and device are remembered because the test makes its own world current.
    // They are set again before that world is disposed of, so drawing is not left aimed at a world
    // that is gone.
    TbxGetGWorld(&savedPort, &savedDevice);
    // Four rows of eight cells, 28 pixels each, make a sheet 112 high and 224 wide. That is 32
    // cells, so the 31 pictures leave the last one empty.
    const Rect sheet{0, 0, 4 * 28, 8 * 28};
    ASSERT_EQ(TbxNewGWorld(&world, 32, &sheet), noErr);
    TbxSetGWorld(world, 0);
    TbxEraseRect(&sheet);
    std::set<std::string> bodies;
    for (int16_t id = 14900; id <= 14930; ++id) {
        SCOPED_TRACE(id);
        const Handle picture = TbxGetResource(MakeFourCharCode("PICT"), id);
        ASSERT_TRUE(picture);
        Rect frame{};
        TbxGetPictureFrame(picture, &frame);
        EXPECT_EQ(frame.bottom - frame.top, 24);
        EXPECT_EQ(frame.right - frame.left, 24);
        // The set keeps equal bodies only once, so it reaches 31 only if the bytes of each picture
        // differ from those of the others.
        bodies.emplace(reinterpret_cast<const char*>(TbxDeref(picture)), size_t(TbxGetHandleSize(picture)));
        // A picture of 24 sits in its cell of 28 with a margin of 2. Picture 14930 has n = 30,
        // which is row 3 and column 6, so top is 86 and left is 170.
        const int16_t n = int16_t(id - 14900), top = int16_t(2 + 28 * (n / 8)), left = int16_t(2 + 28 * (n % 8));
        const Rect at{top, left, int16_t(top + 24), int16_t(left + 24)};
        TbxDrawPicture(picture, &at);
        const Surface* surface = TbxPortSurface(reinterpret_cast<GrafPtr>(world));
        ASSERT_TRUE(surface);
        // Counts the pixels of this cell that are not white, with the top byte masked off. Of the
        // 576, more than 40 must be drawn on and more than 40 must stay white, so neither an empty
        // picture nor a filled square passes.
        int ink = 0;
        for (int y = at.top; y < at.bottom; ++y)
            for (int x = at.left; x < at.right; ++x)
                if ((surface->pixels[size_t(y) * size_t(surface->width) + size_t(x)] & 0xFFFFFF) != 0xFFFFFF) ++ink;
        EXPECT_GT(ink, 40) << "the picture draws its chart";
        EXPECT_LT(ink, 24 * 24 - 40) << "on a white ground";
    }
    EXPECT_EQ(bodies.size(), 31u) << "no two pictures are the same";
    // The folder has to exist before the sheet can be written into it; if it is already there, the
    // call does nothing.
    std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
    EXPECT_TRUE(SavePortPng(reinterpret_cast<GrafPtr>(world), std::string(QZ_SCREENSHOT_DIR) + "/chart-type-pictures.png"));
    TbxSetGWorld(savedPort, savedDevice);
    TbxDisposeGWorld(world);
}
