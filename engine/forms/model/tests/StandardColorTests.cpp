// The standard colour table and the packed colours the painters set.
#include "engine/forms/model/FormDrawing.h"

#include "framework/graphics/Colors.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Windows.h"
#include "platform/win32/SystemInfo.h"

#include <gtest/gtest.h>

namespace {

// Checks the standard colour table, then follows a packed colour through ColorToRGB and the port's
// colours to a painted pixel. Packed colours keep red in the low byte while surface pixels keep it
// in the third, so 0x0000FF is read back as 0xFF0000. The table is shared state: the test that
// loads the system's colours resets it before ending. Indexes outside 0 to 6 read as 0.
TEST(StandardColors, TheDefaultsAndTheSystemRoles) {
    ResetStandardColors();
    const uint32_t expected[] = {0x000000, 0x888888, 0xDDDDDD, 0xFFFFFF, 0x000000, 0x888888, 0xFFFFFF};
    for (int16_t i = 0; i < kStandardColorCount; ++i) EXPECT_EQ(GetStandardColor(i), expected[i]) << i;
    EXPECT_EQ(GetStandardColor(-1), 0u);
    EXPECT_EQ(GetStandardColor(7), 0u);
    LoadStandardColorsFromSystem();
    EXPECT_EQ(GetStandardColor(kButtonFaceColor), win32::GetSysColor(15));
    EXPECT_EQ(GetStandardColor(kButtonShadowColor), win32::GetSysColor(16));
    EXPECT_EQ(GetStandardColor(kButtonHighlightColor), win32::GetSysColor(20));
    EXPECT_EQ(GetStandardColor(kGrayTextColor), win32::GetSysColor(17));
    ResetStandardColors();
}

// Red is the low byte; each byte becomes a 16-bit channel times 257, so 0xFF
// is full and 0x88 is 0x8888.
TEST(StandardColors, PackedColoursExpandByteTimes257) {
    struct Case {
        uint32_t packed;
        RGBColor rgb;
    } cases[] = {
        {0x000000, {0, 0, 0}},
        {0x0000FF, {65535, 0, 0}},
        {0x00FF00, {0, 65535, 0}},
        {0xFF0000, {0, 0, 65535}},
        {0x123456, {0x5656, 0x3434, 0x1212}},
        {0x888888, {0x8888, 0x8888, 0x8888}},
    };
    for (const Case& c : cases) {
        // Starts at 1, a value no case expects, so a channel left unwritten fails even where 0 is
        // expected.
        RGBColor rgb{1, 1, 1};
        ColorToRGB(c.packed, &rgb);
        EXPECT_EQ(rgb.red, c.rgb.red) << std::hex << c.packed;
        EXPECT_EQ(rgb.green, c.rgb.green) << std::hex << c.packed;
        EXPECT_EQ(rgb.blue, c.rgb.blue) << std::hex << c.packed;
    }
}

TEST(StandardColors, PackedColoursPaintThePort) {
    Rect bounds{100, 100, 140, 160};
    WindowPtr window = TbxNewWindow(nullptr, &bounds, reinterpret_cast<const uint8_t*>("\x01w"), true, 0,
                                    InFrontOfAll(), false, 0);
    ASSERT_NE(window, nullptr);
    TbxSetPort(window);
    SetForeColorPacked(0x0000FF);
    SetBackColorPacked(0x00FF00);
    // Rect names top before left, while At takes x before y: the second square spans x 20 to 29
    // and is sampled at x 25, y 5.
    const Rect left{0, 0, 10, 10}, right{0, 20, 10, 30};
    TbxPaintRect(&left);
    TbxEraseRect(&right);
    EXPECT_EQ(TbxPortSurface(window)->At(5, 5), 0xFF0000u) << "red, as a pixel";
    EXPECT_EQ(TbxPortSurface(window)->At(25, 5), 0x00FF00u);
    EXPECT_EQ(GetPortTextMode(window), kSrcOr) << "a new port draws text in OR mode";
    TbxMoveTo(3, 17);
    EXPECT_EQ(GetPortPenV(window), 17);
    TbxSetPort(nullptr);
    TbxDisposeWindow(window);
}

TEST(StandardColors, LinesAreCountedByTheirReturns) {
    // The result is the number of returns, one less than the lines they separate: "one\rtwo" gives
    // 1.
    EXPECT_EQ(CountTextLines(reinterpret_cast<const uint8_t*>("\x03" "one")), 0);
    EXPECT_EQ(CountTextLines(reinterpret_cast<const uint8_t*>("\x07" "one\rtwo")), 1);
    EXPECT_EQ(CountTextLines(reinterpret_cast<const uint8_t*>("\x02\r\r")), 2);
    EXPECT_EQ(CountTextLines(nullptr), 0);
}

} // namespace
