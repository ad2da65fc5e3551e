// The component's small helpers: colours and the black-and-white mapping,
// number text, snapping, bitmaps, strings and menu ids.
#include "engine/chart/component/ChartUtilities.h"
#include "engine/chart/component/ChartHandles.h"
#include "engine/chart/tests/ChartTestSupport.h"
#include "platform/toolbox/Colors.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Pictures.h"
#include "platform/toolbox/Worlds.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Feeds the helpers fixed values and compares exact results, since rounding, limits and one-based
// string positions are what callers depend on. Strings are Pascal strings in buffers of 256 bytes,
// written and read back by the two functions here. Helpers that read settings, such as the colour
// mode or the decimal separator, are given a started chart whose state the test changes directly.
std::string Text(const uint8_t* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }
// The length is cut to one byte, so the text must be at most 255 characters long, and the buffer
// must have room for the length byte as well.
void Set(uint8_t* p, const char* text) {
    p[0] = uint8_t(std::strlen(text));
    std::memcpy(p + 1, text, p[0]);
}

TEST(ChartUtilities, PackedColoursKeepTheHighByteOfEachChannel) {
    // The lowest byte of each is zero, as packing leaves it; any other value there could not
    // survive the round trip.
    for (uint32_t packed : {0x00000000u, 0xFF000000u, 0x12345600u, 0xFFFFFF00u, 0x01FE7F00u}) {
        RGBColor color;
        UnpackRGB(packed, &color);
        // Multiplying by 257 repeats the byte: 0x12 becomes 0x1212 and 0xFF becomes 0xFFFF.
        EXPECT_EQ(color.red, (packed >> 24) * 257);
        EXPECT_EQ(color.green, (packed >> 16 & 0xFF) * 257);
        EXPECT_EQ(color.blue, (packed >> 8 & 0xFF) * 257);
        EXPECT_EQ(PackRGB(&color), packed);
    }
}

TEST(ChartUtilities, BlackAndWhiteDrawsOnlyTheExactBasicColours) {
    StartedChart chart;
    chart.State()->colorMode = 0;
    GWorldPtr world = nullptr, saved = nullptr;
    GDHandle device = 0;
    TbxGetGWorld(&saved, &device);
    const Rect bounds{0, 0, 8, 8};
    ASSERT_EQ(TbxNewGWorld(&world, 0, &bounds), noErr);
    TbxSetGWorld(world, 0);
    TbxClearPresentationLog();
    // These are the exact 16-bit values of QuickDraw's red, so the first call draws with 205. One
    // step more in the red channel, below, no longer matches and falls back to black, 33.
    RGBColor red{0xDD6B, 0x08C2, 0x06A2};
    SetForeColorRGB(&red);
    RGBColor back;
    GetForeColorRGB(&back);
    EXPECT_EQ(PackRGB(&back), PackRGB(&red));
    red.red++;
    SetForeColorRGB(&red);
    EXPECT_EQ(TbxPresentationLog(), (std::vector<std::string>{"ForeColor 205", "ForeColor 33"}));
    EXPECT_EQ(PaletteIndexToPackedRGB(409), 0x0000D400u);
    TbxSetGWorld(saved, device);
    TbxDisposeGWorld(world);
}

TEST(ChartUtilities, SnappingRoundsHalvesTowardZero) {
    struct Case {
        // 15 lies halfway between 10 and 20 and goes to 10, as -15 goes to -10; 16 is past the
        // half and goes to 20. A step of 0 means no snapping, so 7 stays 7.
        int32_t value, step, snapped;
    } cases[] = {{15, 10, 10}, {16, 10, 20}, {-16, 10, -20}, {-5, 10, 0}, {-15, 10, -10}, {0, 10, 0}, {7, 0, 7}};
    for (const Case& c : cases) EXPECT_EQ(SnapOffset(c.value, c.step), c.snapped) << c.value;
    // One rounding, halves away from zero.
    struct Grid {
        Fixed value;
        // The values are 16.16 fixed point: 0x18000 is 1.5 and gives 2, its negative gives -2, and
        // 0x7FFF is just under a half and gives 0.
        int32_t rounded;
    } grid[] = {{0x14000, 1}, {0x18000, 2}, {0x1C000, 2}, {-0x18000, -2}, {0x8000, 1}, {0x7FFF, 0}};
    for (const Grid& g : grid) EXPECT_EQ(RoundFixedForGrid(g.value), g.rounded) << g.value;
}

TEST(ChartUtilities, NumberTextUsesTheDecimalSeparator) {
    struct Case {
        const char* text;
        // Zeros go only after a separator, so "100" stays whole, and a separator left with nothing
        // behind it goes too.
        const char* trimmed;
    } cases[] = {{"100", "100"}, {"3.0", "3"}, {"1.500", "1.5"}, {"2.000", "2"}, {"0.25", "0.25"}, {"10.", "10"}};
    for (const Case& c : cases) {
        uint8_t text[256];
        Set(text, c.text);
        TrimDecimalZeros(text);
        EXPECT_EQ(Text(text), c.trimmed) << c.text;
    }
    StartedChart chart;
    // From here the separator is a comma, and formatting, trimming and parsing must all follow it.
    chart.State()->decimalPoint = ',';
    uint8_t text[256];
    FormatNumberText(2.5, 2, text);
    EXPECT_EQ(Text(text), "2,50");
    TrimDecimalZeros(text);
    EXPECT_EQ(Text(text), "2,5");
    double value = 0;
    Set(text, "12,75");
    EXPECT_TRUE(ParseNumberText(text, &value));
    EXPECT_EQ(value, 12.75);
    Set(text, "$12");
    EXPECT_FALSE(ParseNumberText(text, &value));
}

TEST(ChartUtilities, BitmapRowsAreEvenAndNotTooWide) {
    struct Case {
        int16_t depth, width;
        bool made;
        // A row takes its bits rounded up to whole 16-bit words: 17 pixels of 1 bit need 4 bytes,
        // 16 need 2. At 8 bits, 8190 pixels still fit, but 8191 would round up to 8192 and is
        // refused.
        int16_t rowBytes;
    } cases[] = {{1, 17, true, 4}, {1, 16, true, 2}, {1, 1, true, 2}, {8, 8191, false, 0}, {32, 100, true, 400},
                 {8, 8190, true, 8190}};
    for (const Case& c : cases) {
        const Rect rect{0, 0, 10, c.width};
        int16_t rowBytes = 0;
        int32_t size = 0;
        EXPECT_EQ(BitmapRowBytes(&rowBytes, &size, c.depth, &rect), c.made) << c.depth << " " << c.width;
        if (c.made) {
            EXPECT_EQ(rowBytes, c.rowBytes);
            EXPECT_EQ(size, c.rowBytes * 10);
        }
    }
    CachedBitmap bitmap{};
    const Rect wide{0, 0, 2, 8191};
    EXPECT_EQ(NewCachedBitmap(nullptr, false, 8, &wide, &bitmap), kChartBitmapTooWide);
}

void DrawBar(ChartArea*, void*) {
    const Rect bar{3, 5, 6, 12};
    TbxPaintRect(&bar);
}

TEST(ChartUtilities, DrawingIntoABitmapLeavesItsInk) {
    StartedChart chart;
    CachedBitmap bitmap{};
    const Rect bounds{0, 0, 10, 20};
    ASSERT_EQ(NewCachedBitmap(nullptr, false, 1, &bounds, &bitmap), noErr);
    EXPECT_EQ(bitmap.rowBytes, 4);
    DrawIntoCachedBitmap(nullptr, &bitmap, nullptr, DrawBar);
    // The bounds have the same half-open form as the bar that was painted, so they match its
    // rectangle exactly.
    const Rect ink = InkBounds(&bitmap);
    EXPECT_EQ(ink.top, 3);
    EXPECT_EQ(ink.left, 5);
    EXPECT_EQ(ink.bottom, 6);
    EXPECT_EQ(ink.right, 12);
    CachedBitmap copy{};
    ASSERT_EQ(CopyCachedBitmap(nullptr, &bitmap, &copy), noErr);
    EXPECT_NE(copy.pixels, bitmap.pixels);
    // The same size as the bitmap but placed elsewhere: the ink's offsets of 3 and 5 are added to
    // 100 and 200.
    Rect placed{100, 200, 110, 220};
    TrimToInk(&placed, &copy);
    EXPECT_EQ(placed.top, 103);
    EXPECT_EQ(placed.left, 205);
    DisposeCachedBitmap(nullptr, &copy);
    DisposeCachedBitmap(nullptr, &bitmap);
    EXPECT_EQ(bitmap.pixels, 0u);
}

TEST(ChartUtilities, StringsStayWithin255Characters) {
    uint8_t text[256];
    // 250 characters leave room for five of the nine in the suffix, b to f, and the rest are
    // dropped. Appending to the full string then changes nothing.
    Set(text, std::string(250, 'a').c_str());
    uint8_t suffix[256];
    Set(suffix, "bcdefghij");
    AppendPStringRaw(suffix, text);
    EXPECT_EQ(text[0], 255);
    EXPECT_EQ(text[255], 'f');
    AppendCharToPString(text, 'z');
    EXPECT_EQ(text[0], 255);
    Set(text, "Total of ^0 items");
    uint8_t pattern[8], replacement[8];
    Set(pattern, "^0");
    Set(replacement, "12");
    ReplaceFirst(pattern, replacement, text);
    EXPECT_EQ(Text(text), "Total of 12 items");
    EXPECT_EQ(FindCharInRange('z', 1, text[0], text), -1);
    // Positions count from 1 and the search begins at the third character, so it passes over the o
    // in "Total" and finds the one in "of".
    EXPECT_EQ(FindCharInRange('o', 3, text[0], text), 7);
    DeleteChars(1, 6, text);
    EXPECT_EQ(Text(text), "of 12 items");
    Handle h = 0;
    ASSERT_EQ(SetStringHandle(text, &h), noErr);
    uint8_t back[256];
    HandleToPString(h, back);
    // The handle's whole content is taken as characters, so the stored length byte counts as one
    // more.
    EXPECT_EQ(back[0], text[0] + 1) << "the handle holds the length and the characters";
    DisposeChartHandle(h);
}

TEST(ChartUtilities, TheFirstFreeMenuIdFrom80) {
    static const uint8_t title[] = "\x01" "x";
    Handle a = TbxNewMenu(80, title), b = TbxNewMenu(81, title), c = TbxNewMenu(83, title);
    TbxInsertMenu(a, 0);
    TbxInsertMenu(b, 0);
    TbxInsertMenu(c, 0);
    EXPECT_EQ(FreeMenuId(), 82);
    TbxDisposeMenu(a);
    EXPECT_EQ(FreeMenuId(), 80);
    TbxDisposeMenu(b);
    TbxDisposeMenu(c);
}

TEST(ChartUtilities, TheBitsCountFromTheLeastSignificant) {
    int32_t word = 0;
    SetBitInLong(&word, 31);
    SetBitInLong(&word, 0);
    EXPECT_EQ(uint32_t(word), 0x80000001u);
    ClearBitInLong(&word, 31);
    EXPECT_EQ(word, 1);
    EXPECT_TRUE(TestBitInLong(word, 0));
    // Bit 40 does not exist in a 32-bit word and reads as clear.
    EXPECT_FALSE(TestBitInLong(word, 40));
    int16_t half = 0;
    SetBit16(&half, 15);
    EXPECT_TRUE(TestBit16(half, 15));
    EXPECT_EQ(ScreenColorCount(0), 2);
    EXPECT_EQ(ScreenColorCount(TbxGetMainDevice()), INT32_MAX);
}

} // namespace
