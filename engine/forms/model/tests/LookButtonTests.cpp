// The look buttons against committed images, pixel for pixel, and the rules
// that decide their colours.
#include "engine/forms/model/FormDrawing.h"

#include "platform/screen/Png.h"
#include "platform/screen/Surface.h"
#include "platform/screen/tests/GoldenImages.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Windows.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

const uint8_t* kTitle = reinterpret_cast<const uint8_t*>("\002OK");

class LookButtons : public ::testing::Test {
protected:
    void SetUp() override {
        ResetStandardColors();
        Rect bounds{100, 100, 140, 190};
        window_ = TbxNewWindow(nullptr, &bounds, reinterpret_cast<const uint8_t*>("\x06" "Button"), true, 0,
                               InFrontOfAll(), false, 0);
        ASSERT_NE(window_, nullptr);
        TbxSetPort(window_);
        TbxTextFont(0);
        TbxTextSize(12);
    }
    void TearDown() override {
        ResetStandardColors();
        TbxSetPort(nullptr);
        if (window_) TbxDisposeWindow(window_);
    }
    void Clear() {
        Rect all = window_->portRect;
        const RGBColor white{65535, 65535, 65535}, black{0, 0, 0};
        TbxRGBBackColor(&white);
        TbxRGBForeColor(&black);
        TbxEraseRect(&all);
    }
    uint32_t At(int x, int y) { return TbxPortSurface(window_)->At(x, y); }
    // Compares the window with the committed image of that name; with
    // QZ_UPDATE_GOLDEN set the image is written instead.
    void ExpectGolden(const std::string& name) {
        ExpectGoldenImage(QZ_GOLDEN_DIR, name, *TbxPortSurface(window_),
                          [&](const std::string& path) { return SavePortPng(window_, path); });
    }
    WindowPtr window_ = nullptr;
};

const Rect kButton{8, 10, 32, 80};

struct ButtonCase {
    const char* name;
    int16_t value;
    bool dimmed, isDefault, focus;
};

TEST_F(LookButtons, TheRoundedButtonMatchesItsImages) {
    const ButtonCase cases[] = {
        {"round_normal", 0, false, false, false}, {"round_pressed", 1, false, false, false},
        {"round_default", 0, false, true, false}, {"round_focus", 0, false, false, true},
        {"round_dimmed", 0, true, false, false},
    };
    for (const ButtonCase& c : cases) {
        Clear();
        DrawRoundButton(&kButton, c.value, c.dimmed, c.isDefault, c.focus, kTitle);
        ExpectGolden(c.name);
    }
}

TEST_F(LookButtons, TheRectangularButtonMatchesItsImages) {
    const ButtonCase cases[] = {
        {"look3_normal", 0, false, false, false},
        {"look3_default_pressed", 1, false, true, false},
        {"look3_dimmed", 0, true, false, true},
    };
    for (const ButtonCase& c : cases) {
        Clear();
        DrawLookButton(&kButton, c.value, c.dimmed, c.focus, c.isDefault, kTitle);
        ExpectGolden(c.name);
    }
}

// The parts the rules place: a default button's frame one pixel outside, a
// pressed one's square frame one pixel inside, and the face colour.
TEST_F(LookButtons, TheRoundedButtonsFramesAndFace) {
    Clear();
    DrawRoundButton(&kButton, 0, false, true, false, kTitle);
    EXPECT_EQ(At(kButton.left + 20, kButton.top - 1), 0x000000u) << "the default frame, 1 pixel outside";
    EXPECT_EQ(At(kButton.left + 20, kButton.top + 5), 0xDDDDDDu) << "the face";
    EXPECT_EQ(At(kButton.left + 20, kButton.bottom - 2), 0x888888u) << "the shadow line";
    EXPECT_EQ(At(kButton.left + 20, kButton.top + 1), 0xFFFFFFu) << "the bevel light";
    Clear();
    DrawRoundButton(&kButton, 1, false, false, false, kTitle);
    EXPECT_EQ(At(kButton.left + 1, kButton.top + 1), 0x000000u) << "a square corner inside";
    EXPECT_EQ(At(kButton.left, kButton.top + 10), 0xFFFFFFu) << "nothing on the outer edge";
}

// A dimmed rounded title is grey, unless grey text is the face colour: then
// it keeps the current text colour.
TEST_F(LookButtons, ADimmedTitleKeepsItsColourOnAGreyFace) {
    auto inked = [&](uint32_t colour) {
        int n = 0;
        for (int y = kButton.top + 3; y < kButton.bottom - 3; ++y)
            for (int x = kButton.left + 3; x < kButton.right - 3; ++x) n += At(x, y) == colour;
        return n;
    };
    Clear();
    DrawRoundButton(&kButton, 0, true, false, false, kTitle);
    EXPECT_GT(inked(0x888888), 0);
    EXPECT_EQ(inked(0x000000), 0);
    Clear();
    DrawRoundButton(&kButton, 0, false, false, false, kTitle);
    EXPECT_GT(inked(0x000000), 0) << "not dimmed: black";
    // Grey text of the face's colour (a system's colours may be so).
    gStandardColors.colors[kGrayTextColor] = gStandardColors.colors[kButtonFaceColor];
    const RGBColor blue{0, 0, 65535};
    Clear();
    TbxRGBForeColor(&blue);
    DrawRoundButton(&kButton, 0, true, false, false, kTitle);
    EXPECT_GT(inked(0x0000FF), 0) << "the current text colour";
}

// The painters put the port's colours back.
TEST_F(LookButtons, ThePortsColoursAreKept) {
    const RGBColor red{65535, 0, 0}, green{0, 65535, 0};
    TbxRGBForeColor(&red);
    TbxRGBBackColor(&green);
    DrawLookButton(&kButton, 0, false, true, true, kTitle);
    DrawRoundButton(&kButton, 1, false, true, true, kTitle);
    RGBColor fore{}, back{};
    TbxGetPortColors(window_, &fore, &back);
    EXPECT_EQ(fore.red, 65535);
    EXPECT_EQ(fore.green, 0);
    EXPECT_EQ(back.green, 65535);
    EXPECT_EQ(back.red, 0);
}

} // namespace
