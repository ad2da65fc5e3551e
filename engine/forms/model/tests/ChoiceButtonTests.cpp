// Check boxes, radio buttons and two-choice parts painted with the engine's
// colour icons, read back by pixels.
#include "engine/forms/model/FormDrawing.h"

#include "engine/services/EngineResources.h"
#include "platform/screen/Png.h"
#include "platform/screen/Surface.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Windows.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

// Paints choice controls into a real toolbox window and reads the result back as single pixels,
// colour counts or inked rows. The fixture opens the engine's resource file and makes its window
// the current port, so a test draws at fixed window coordinates and samples the same ones. Tests
// that draw more than once erase the window before each drawing, since the surface keeps what was
// painted earlier.
constexpr uint32_t kWhite = 0xFFFFFF, kBlack = 0x000000, kFace = 0xDDDDDD, kShadow = 0x888888;

const uint8_t* P(const char* text) { return reinterpret_cast<const uint8_t*>(text); }

class ChoiceButtons : public ::testing::Test {
protected:
    void SetUp() override {
        ResetStandardColors();
        file_ = TbxOpenResFile(QZ_ENGINE_RESOURCE_FILE);
        ASSERT_GT(file_, 0) << QZ_ENGINE_RESOURCE_FILE;
        TbxSetResFileFlipProc(file_, FlipEngineFileResource);
        Rect bounds{100, 100, 220, 340};
        window_ = TbxNewWindow(nullptr, &bounds, P("\007Choices"), true, 0, InFrontOfAll(), false, 0);
        ASSERT_NE(window_, nullptr);
        TbxSetPort(window_);
        TbxTextFont(0);
        TbxTextSize(12);
    }
    // Runs even when an assertion has cut SetUp short, so the window and the file are given up
    // only if they were obtained. The port is cleared before its window is disposed.
    void TearDown() override {
        ReleaseCheckIcons();
        TbxSetPort(nullptr);
        if (window_) TbxDisposeWindow(window_);
        if (file_ > 0) TbxCloseResFile(file_);
        ResetStandardColors();
    }
    uint32_t At(int x, int y) { return TbxPortSurface(window_)->At(x, y); }
    // Pixels of the colour in the rectangle.
    int Count(const Rect& r, uint32_t color) {
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) n += At(x, y) == color;
        return n;
    }
    // Rows of the rectangle holding a pixel other than white.
    std::vector<int> InkedRows(const Rect& r) {
        // The inner loop stops at the first inked pixel, so a row is listed once and the rows
        // ascend, which the counting of runs relies on.
        std::vector<int> rows;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                if (At(x, y) != kWhite) {
                    rows.push_back(y);
                    break;
                }
        return rows;
    }
    int16_t file_ = -1;
    WindowPtr window_ = nullptr;
};

TEST_F(ChoiceButtons, TheIconFollowsTheValueTheGreyBoxAndTheThirdState) {
    struct Case {
        bool checkBox;
        int16_t value;
        bool enabled, triState;
        uint32_t inside; // the box's inside, away from the tick or dot
        bool marked;     // the tick or dot at the centre
    };
    // Value 2 appears twice: with triState it greys the box and drops the tick, without it 2
    // counts as on, just like 1 or 5. A grey inside alone could also mean disabled, so the centre
    // is checked too.
    const Case cases[] = {
        {true, 0, true, false, kWhite, false},  {true, 1, true, false, kWhite, true},
        {true, 5, false, false, kFace, true},   {true, 2, true, true, kFace, false},
        {true, 3, true, true, kFace, false},    {true, 2, false, false, kFace, true},
        {false, 0, true, false, kWhite, false}, {false, 1, false, false, kFace, true},
    };
    for (const Case& c : cases) {
        const Rect rect{10, 10, 30, 120};
        Rect all = window_->portRect;
        TbxEraseRect(&all);
        DrawIconButton(c.checkBox, &rect, P(""), c.value, c.enabled, false, c.triState);
        // The 12-pixel box at the left, centred: rows 14 to 25.
        const std::string what = std::string(c.checkBox ? "check box " : "radio button ") + std::to_string(c.value);
        EXPECT_EQ(At(13, 17), c.inside) << what;
        const uint32_t centre = At(15, 20);
        EXPECT_EQ(centre != kWhite && centre != kFace, c.marked) << what;
        EXPECT_EQ(At(10, 13), kWhite) << "above the box";
    }
}

TEST_F(ChoiceButtons, AMultiLineTitleWrapsBesideTheIcon) {
    const Rect rect{10, 10, 60, 200};
    // The length byte is octal: \014 is 12, five letters, the carriage return and six letters.
    DrawIconButton(true, &rect, P("\014First\rSecond"), 0, true, false, false);
    const std::vector<int> rows = InkedRows(Rect{10, 26, 60, 200});
    ASSERT_FALSE(rows.empty());
    // Two lines of text: a gap of white rows between two inked runs.
    int runs = 1;
    // A row that doesn't directly follow the one before starts a new run: rows 12, 13, 28, 29
    // would give 2.
    for (size_t i = 1; i < rows.size(); ++i) runs += rows[i] != rows[i - 1] + 1;
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(Count(Rect{10, 22, 60, 26}, kBlack), 0) << "the text starts 16 pixels from the left";
}

TEST_F(ChoiceButtons, ADisabledTitleIsEngravedAndAFocusedOneFramed) {
    const Rect rect{10, 10, 30, 200};
    // On a grey ground the white highlight can be told from the background; on white, the count
    // below would prove nothing.
    const RGBColor grey{0xDDDD, 0xDDDD, 0xDDDD};
    TbxRGBBackColor(&grey);
    Rect all = window_->portRect;
    TbxEraseRect(&all);
    DrawIconButton(true, &rect, P("\005Title"), 0, false, false, false);
    const Rect title{10, 26, 30, 200};
    EXPECT_GT(Count(title, kShadow), 0) << "the title in grey text";
    EXPECT_GT(Count(title, kWhite), 0) << "its highlight one pixel down and right";
    EXPECT_EQ(Count(title, kBlack), 0);
    RGBColor fore, back;
    TbxGetPortColors(window_, &fore, &back);
    EXPECT_EQ(back.red, 0xDDDD) << "the port's colours come back";

    TbxEraseRect(&all);
    // Column 24 lies between the icon, which ends at 21, and the title, which starts at 26, so
    // black there can only come from the frame.
    DrawIconButton(true, &rect, P("\005Title"), 0, true, true, false);
    // The frame runs from l + 14: a dotted line there.
    EXPECT_GT(Count(Rect{10, 24, 30, 25}, kBlack), 0);
}

TEST_F(ChoiceButtons, TwoChoicesShowTheValueAndItsOpposite) {
    const Rect rect{10, 10, 30, 330};
    for (int16_t value : {1, 0}) {
        Rect all = window_->portRect;
        TbxEraseRect(&all);
        DrawTwoChoicePart(&rect, P("\003Yes"), P("\002No"), value, false, false);
        // The width is measured in the port's current font, so the font set in SetUp must still be
        // in force. If "Yes" measured 24, the second circle would start at 74 and be sampled at
        // 79.
        const int16_t second = int16_t(10 + TbxStringWidth(P("\003Yes")) + 40);
        // The dot lies in the middle of each 12-pixel circle.
        EXPECT_EQ(At(15, 20) == kBlack, value == 1) << "first choice, value " << value;
        EXPECT_EQ(At(second + 5, 20) == kBlack, value == 0) << "second choice, value " << value;
    }
    // The window still holds the last pass, so the picture shows value 0 with the second choice
    // marked.
    const std::string dir = QZ_SCREENSHOT_DIR;
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(SavePortPng(window_, dir + "/two_choices.png"));
}

} // namespace
