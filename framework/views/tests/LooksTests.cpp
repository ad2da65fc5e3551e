// The five looks: their colour, font and metric tables, the drawing rules
// that matter most (separators, check box icons and embossed labels, the
// scroll bar outline drawing nothing), and one contact sheet per look of
// every element type in every state, saved as PNG under screenshots/.
#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/StringObject.h"
#include "framework/foundation/SystemEnvironment.h"
#include "framework/foundation/ToolboxResourceFile.h"
#include "framework/graphics/ColorIcon.h"
#include "framework/graphics/GraphicsGlobals.h"
#include "framework/graphics/GraphicsPort.h"
#include "framework/graphics/tests/Canvas.h"
#include "framework/views/looks/Looks.h"
#include "platform/screen/DrawingRecorder.h"
#include "platform/screen/Png.h"
#include "platform/toolbox/Drawing.h"
#include "platform/win32/Input.h"
#include "platform/win32/SystemInfo.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace win32;

namespace {

// 0x00BBGGRR (colour values) to the canvas's 0x00RRGGBB.
uint32_t OnCanvas(int32_t color) {
    // Swaps the red and blue bytes and keeps green. For example, Rgb(51, 51, 153) is 0x993333 as a
    // colour value and becomes 0x333399.
    uint32_t c = uint32_t(color);
    return (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
}

// Runs the looks against the engine's own resource file, which stands in as the application's
// resource file during a test. Looks are fetched by index: 0 is the Macintosh kind, 1 and 2 the
// Windows kind, 3 and 4 the palette kind.
class LooksTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitGraphics();
        shipped_ = new ToolboxResourceFile(QZ_ENGINE_RESOURCE_FILE, false);
        savedApp_ = GetFoundationGlobals().appResourceFile;
        GetFoundationGlobals().appResourceFile = shipped_;
    }
    void TearDown() override {
        // Graphics goes down while the resource file is still open, and the global gets its former
        // file back before this one is deleted, so it never points at a deleted object. Recording
        // is switched off here as well, in case a failed assertion left a test early.
        ShutdownGraphics();
        ResetGraphicsGlobals();
        GetFoundationGlobals().appResourceFile = savedApp_;
        delete shipped_;
        SetDrawingRecording(false);
        ClearDrawingLog();
    }
    static Appearance* Look(int32_t index) { return GetAppearance(index); }
    ToolboxResourceFile* shipped_ = nullptr;
    ToolboxResourceFile* savedApp_ = nullptr;
};

TEST_F(LooksTest, FiveLooksOfThreeKindsAnswerTheirColourTables) {
    ASSERT_NE(Look(0), nullptr);
    // The Windows kind picks some system colours by the OS version class, so the expected values
    // of rows 31 and 33 depend on it.
    int32_t osClass = GetSystemEnvironment()->GetOSVersionClass();
    // Looks of one kind are still separate objects, even where, as with 3 and 4, their colours
    // agree.
    EXPECT_NE(Look(1), Look(2));
    EXPECT_NE(Look(3), Look(4));
    // One expected colour per kind, with -1 where a kind has none. The palette kind reaches
    // further than the others, answering 37, 54 and 58, while 59 and -1 lie outside all of them.
    // The Windows column asks the system instead of using fixed values, since the user's settings
    // decide.
    struct Case {
        int32_t index;
        int32_t palette, mac, windows;
    } cases[] = {
        {0, Grey(255), Grey(255), Grey(255)},
        {6, Grey(104), Grey(104), Grey(104)},
        {15, Rgb(255, 15, 255), Rgb(255, 15, 255), Rgb(255, 15, 255)},
        {18, Grey(221), Grey(221), int32_t(GetSysColor(COLOR_BTNFACE))},
        {20, Grey(255), Grey(238), int32_t(GetSysColor(COLOR_BTNHIGHLIGHT))},
        {21, Grey(136), Grey(102), int32_t(GetSysColor(COLOR_BTNSHADOW))},
        {28, Grey(0), Grey(0), int32_t(GetSysColor(COLOR_HIGHLIGHTTEXT))},
        {31, Grey(0), Grey(0), int32_t(GetSysColor(osClass == 4 ? COLOR_WINDOWFRAME : COLOR_BTNTEXT))},
        {33, Grey(221), Grey(221), int32_t(GetSysColor(osClass == 7 ? COLOR_BTNFACE : COLOR_MENU))},
        {34, Rgb(51, 51, 153), Grey(102), int32_t(GetSysColor(COLOR_HIGHLIGHT))},
        {37, Grey(238), -1, -1},
        {54, Rgb(0, 0, 136), -1, -1},
        {58, Rgb(0, 0, 136), -1, -1},
        {59, -1, -1, -1},
        {-1, -1, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(Look(3)->GetColor(c.index), c.palette);
        EXPECT_EQ(Look(4)->GetColor(c.index), c.palette);
        EXPECT_EQ(Look(0)->GetColor(c.index), c.mac);
        EXPECT_EQ(Look(1)->GetColor(c.index), c.windows);
    }
}

TEST_F(LooksTest, FontsAndMetricsByRoleAndIndex) {
    struct Case {
        int32_t look, role;
        const char* name; // null: no font
        int16_t size;
        uint8_t bold;
    } cases[] = {
        {3, 0, "Arial", 10, 1},          {0, 2, "Arial", 10, 1},          {3, 3, nullptr, 0, 0},
        {0, 3, nullptr, 0, 0},           {2, 3, "MS Sans Serif", 8, 0},   {2, 4, "MS Sans Serif", 8, 0},
        {2, 5, "MS Sans Serif", 8, 0},   {0, 5, "MS Sans Serif", 8, 0},   {0, 7, nullptr, 0, 0},
        {2, 7, nullptr, 0, 0},           {0, 6, "Times New Roman", 10, 0}, {2, 6, "Times New Roman", 10, 0},
        {4, 6, "Times New Roman", 10, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.look << " " << c.role);
        UnicodeString63 name;
        int16_t size = 0;
        // Starts from 9, which is neither on nor off, so a style that GetFont leaves unwritten
        // cannot pass for a correct one.
        uint8_t bold = 9, italic = 9;
        bool found = Look(c.look)->GetFont(nullptr, c.role, &name, &size, &bold, &italic);
        EXPECT_EQ(found, c.name != nullptr);
        // Without a font only the false answer counts, and there is no expected name to compare.
        if (!c.name) continue;
        EXPECT_TRUE(name.EqualsText(c.name));
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(bold, c.bold);
        EXPECT_EQ(italic, 0);
    }
    EXPECT_EQ(Look(3)->GetMetric(5), 24);
    EXPECT_EQ(Look(3)->GetMetric(6), 22);
    EXPECT_EQ(Look(0)->GetMetric(5), 16);
    // The Windows kind takes its scroll bar sizes from the system, so the expectation asks the
    // same source. The other looks above answer fixed numbers.
    EXPECT_EQ(Look(1)->GetMetric(5), GetSystemMetrics(SM_CXVSCROLL));
    EXPECT_EQ(Look(1)->GetMetric(1), GetSystemMetrics(SM_CXHSCROLL));
    EXPECT_EQ(Look(1)->GetMetric(0), 1);
    EXPECT_EQ(Look(0)->GetMetric(0), 0);
    EXPECT_EQ(Look(1)->GetMetric(7), 0);
}

TEST_F(LooksTest, ASeparatorOfNoWidthDrawsTwoVerticalLinesOnePixelApart) {
    // One look of each kind.
    for (int32_t look : {0, 2, 3}) {
        SCOPED_TRACE(look);
        Canvas canvas(20, 20);
        GraphicsPort port(canvas.dc);
        port.appearance = Look(look);
        // Width 0 makes the separator vertical. From (5, 3) with height 10 it covers rows 3 to 12:
        // column 5 in colour 21, column 6 in colour 20. Columns 4 and 7 must stay white.
        port.DrawStandardElement(1, 0, 5, 3, 0, 10, nullptr, 0);
        EXPECT_EQ(canvas.At(5, 3), OnCanvas(Look(look)->GetColor(21)));
        EXPECT_EQ(canvas.At(6, 12), OnCanvas(Look(look)->GetColor(20)));
        EXPECT_EQ(canvas.At(4, 8), 0xFFFFFFu);
        EXPECT_EQ(canvas.At(7, 8), 0xFFFFFFu);
        // Twenty wide and no height: two horizontal lines.
        port.SetFillColor(0);
        // Colour 0 is white in these looks, so this wipes the first separator before the second is
        // drawn.
        port.PaintRect(0, 0, 20, 20);
        // Now the height is 0, so the lines run across: row 9 in colour 21 and row 10 in colour
        // 20, with row 11 untouched.
        port.DrawStandardElement(1, 0, 2, 9, 16, 0, nullptr, 0);
        EXPECT_EQ(canvas.At(10, 9), OnCanvas(Look(look)->GetColor(21)));
        EXPECT_EQ(canvas.At(10, 10), OnCanvas(Look(look)->GetColor(20)));
        EXPECT_EQ(canvas.At(10, 11), 0xFFFFFFu);
    }
}

TEST_F(LooksTest, TheScrollBarOutlineDrawsNothingButIsDrawn) {
    for (int32_t look : {0, 1}) {
        Canvas canvas(20, 20);
        GraphicsPort port(canvas.dc);
        port.appearance = Look(look);
        EXPECT_TRUE(Look(look)->DrawElement(&port, 23, 0, 2, 2, 16, 16, nullptr, 0));
        // Ink gives the extent of what was drawn, and -1 here means no pixel was touched. The
        // element still answers true, so callers cannot take that answer as a sign of ink.
        EXPECT_EQ(canvas.Ink()[2], -1) << look;
        // An unknown element gets the framed box, and still counts as drawn.
        EXPECT_TRUE(Look(look)->DrawElement(&port, 36, 0, 2, 2, 16, 16, nullptr, 0));
        EXPECT_EQ(canvas.At(2, 2), 0u);
    }
}

TEST_F(LooksTest, ACheckBoxDrawsTheIconOfItsStateAndADisabledLabelEmbossed) {
    // The cast relies on look 2 being of the Windows kind. It opens up the icon table, whose slots
    // stay null until a state needs them.
    auto* windows = static_cast<WindowsAppearance*>(Look(2));
    UnicodeString63 label;
    label.SetFromAnsiText("Keep");
    Canvas canvas(120, 30);
    GraphicsPort port(canvas.dc);
    port.appearance = Look(2);
    // Recording spans this single draw, so the text lines in the log all belong to the one label.
    SetDrawingRecording(true);
    // State -95 is the disabled, checked box and uses slot 7 of the icon table.
    port.DrawStandardElement(13, -95, 10, 5, 100, 20, &label, 0);
    SetDrawingRecording(false);
    ASSERT_NE(windows->checkBoxIcons[7], nullptr);
    EXPECT_EQ(windows->checkBoxIcons[7]->GetResourceId(),
              shipped_->GetIdByName(MakeFourCharCode("cicn"), "WinCheckDisabledChecked"));
    // The icon 13 high, centred: (20 - 13) / 2 below the top, 4 in.
    EXPECT_EQ(windows->checkBoxIcons[7]->x, 14);
    // Half of 20 - 13 is 3 in whole numbers, so the top is 5 + 3 = 8. The left edge is 10 + 4 =
    // 14.
    EXPECT_EQ(windows->checkBoxIcons[7]->y, 8);
    EXPECT_EQ(canvas.At(14, 8), OnCanvas(Grey(128))) << "the box's grey edge";
    std::vector<std::string> texts;
    for (const std::string& line : DrawingLog())
        if (line.find("TextOut") != std::string::npos) texts.push_back(line);
    ASSERT_EQ(texts.size(), 2u) << "the light copy, then the grey text";
    EXPECT_NE(texts[0], texts[1]);
    // A state outside the table takes the normal icon.
    port.DrawStandardElement(13, 3, 10, 5, 100, 20, &label, 0);
    ASSERT_NE(windows->checkBoxIcons[0], nullptr);
    EXPECT_EQ(windows->checkBoxIcons[0]->GetResourceId(),
              shipped_->GetIdByName(MakeFourCharCode("cicn"), "WinCheckNormal"));
    // Only states -95 and 3 were drawn, filling slots 7 and 0. The fallback for the unknown state
    // 3 must not load anything into slot 3.
    for (int32_t i : {1, 2, 3, 4, 5, 6, 8})
        EXPECT_EQ(windows->checkBoxIcons[i], nullptr) << "icons are loaded when first needed";
}

TEST_F(LooksTest, TheMacintoshCheckBoxIsABoxWithACross) {
    UnicodeString63 label;
    label.SetFromAnsiText("On");
    Canvas canvas(60, 20);
    GraphicsPort port(canvas.dc);
    port.appearance = Look(0);
    port.DrawStandardElement(13, -99, 0, 0, 60, 20, &label, 0);
    // The box at (4, 4), 12 square, framed black, a white inside, a cross.
    EXPECT_EQ(canvas.At(4, 4), 0u);
    // Twelve pixels from 4 end at 15, so this is the frame's bottom right corner.
    EXPECT_EQ(canvas.At(15, 15), 0u);
    // (9, 9) lies on the diagonal from the top left corner, while (10, 6), checked next, lies on
    // neither diagonal and shows the white inside.
    EXPECT_EQ(canvas.At(9, 9), 0u) << "the cross";
    EXPECT_EQ(canvas.At(10, 6), 0xFFFFFFu);
    // The box ends at column 15, so ink beyond column 20 can only come from the label.
    EXPECT_EQ(canvas.Ink()[2] > 20, true) << "the label right of the box";
}

// Every element type in every state, one row per type, in a look.
TEST_F(LooksTest, ContactSheetsOfEveryElementInEveryState) {
    static const int32_t kStates[] = {0, 1, 2, 3, 4, 5, -100, -99, -97, -96, -95, -94, -93};
    constexpr int32_t kCell = 64, kRow = 26;
    UnicodeString63 label;
    label.SetFromAnsiText("Label");
    std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
    for (int32_t look : {0, 1, 3}) {
        // Thirteen states of 64 pixels and 38 types of 26, plus a margin of 4 on each side, make a
        // sheet of 840 by 996.
        Canvas canvas(int(std::size(kStates)) * kCell + 8, 38 * kRow + 8);
        GraphicsPort port(canvas.dc);
        port.appearance = Look(look);
        port.SetFillColorRGB(200, 200, 200);
        port.PaintRect(0, 0, canvas.width, canvas.height);
        for (int32_t type = 0; type <= 37; ++type)
            for (size_t s = 0; s < std::size(kStates); ++s) {
                int32_t x = 4 + int32_t(s) * kCell, y = 4 + type * kRow;
                // Types 26 to 30 are drawn 16 by 16. The rest get 58 by 22, which leaves a gap to
                // the neighbouring cells.
                bool small = (type >= 26 && type <= 30);
                // The sheets are for looking at and are compared with nothing. What can fail here
                // is an element answering false or the PNG not being saved.
                EXPECT_TRUE(Look(look)->DrawElement(&port, type, kStates[s], x, y, small ? 16 : kCell - 6,
                                                    small ? 16 : kRow - 4, &label, 0));
            }
        std::string path = (std::filesystem::path(QZ_SCREENSHOT_DIR) / ("looks-" + std::to_string(look) + ".png")).string();
        EXPECT_TRUE(SaveDcPng(canvas.dc, path));
    }
}

} // namespace
