// Colour values, colour codes and the palettes: values convert both ways,
// codes resolve and set the port's colours through the toolbox calls the
// recorder sees, and the engine's palettes hold the classic system colours.
#include "engine/forms/looks/Looks.h"
#include "engine/services/EngineResources.h"
#include "engine/app/EngineStartup.h"
#include "engine/forms/dialogs/Dialogs.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/util/Drawing.h"
#include "engine/util/drawing/tests/DrawingFixture.h"
#include "platform/screen/DrawingRecorder.h"
#include "platform/toolbox/Colors.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A palette of `count` entries whose entry i is (i, 2i, 3i) in its high bytes.
Handle FixturePalette(int16_t count) {
    // The entry count sits in the first two bytes of the header, and the entries follow the header
    // without gaps.
    Handle palette = TbxNewHandleClear(kPaletteHeaderSize + count * kPaletteEntrySize);
    std::memcpy(TbxDeref(palette), &count, 2);
    for (int16_t i = 0; i < count; ++i) {
        // Each component wraps at 256 before it moves to the high byte. Entry 100 has 3 * 100 =
        // 300, which wraps to 44 and is stored as 11264.
        RGBColor c{uint16_t((i & 0xFF) << 8), uint16_t(((2 * i) & 0xFF) << 8), uint16_t(((3 * i) & 0xFF) << 8)};
        std::memcpy(TbxDeref(palette) + kPaletteHeaderSize + i * kPaletteEntrySize, &c, sizeof c);
    }
    return palette;
}

class ColorCodes : public DrawingPort {
protected:
    // The palette handle belongs to the test, so it is released here, and the start-up palette
    // pointer is cleared so that a later test does not read a disposed handle.
    void TearDown() override {
        if (fixture_) TbxDisposeHandle(fixture_);
        gEngineStartup.palette = 0;
        DrawingPort::TearDown();
    }
    // Raising the loaded flag along with the handle makes the fixture stand as the palette already
    // loaded, so the first use does not fetch 'pltt' 1010 over it.
    void UseEnginePalette(int16_t count) {
        fixture_ = FixturePalette(count);
        gUtil.EnginePalette = fixture_;
        gUtil.enginePaletteLoaded = 1;
    }
    // The log is cleared first, so the result holds just the calls made for this pair of codes.
    std::vector<std::string> Set(int16_t fore, int16_t back) {
        ClearDrawingLog();
        SetColorsByCode(fore, back);
        return DrawingLog();
    }
    Handle fixture_ = 0;
};

// A byte is doubled to fill 16 bits, so 0x12 becomes 0x1212. The way back keeps the high byte, so
// 0x12FF, 0xAB01 and 0x00EE give 0x12, 0xAB and 0.
TEST_F(ColorCodes, ValuesAndRgbConvertBothWays) {
    RGBColor c;
    ColorValueToRGB(0x12AB00, &c);
    EXPECT_EQ(c.red, 0x1212);
    EXPECT_EQ(c.green, 0xABAB);
    EXPECT_EQ(c.blue, 0);
    EXPECT_EQ(RGBToColorValue(&c), 0x12AB00);
    const RGBColor odd{0x12FF, 0xAB01, 0x00EE};
    EXPECT_EQ(RGBToColorValue(&odd), 0x12AB00) << "only the high bytes count";
}

// Code 8 gives entry 8 - 256 = -248, which is outside, so the last entry 299 is used. Its
// components 299, 598 and 897 wrap to 43, 86 and 129, which is 0x2B5681.
TEST_F(ColorCodes, CodesResolveToValues) {
    UseEnginePalette(300);
    struct Case {
        int16_t fore, back;
        int32_t foreValue, backValue;
    } cases[] = {
        {0, 0, 0x000000, 0xFFFFFF},    // black on white
        {1, 1, 0xFFFFFF, 0x000000},    // white on black: 0 and 1 swap behind
        {2, 7, 0xDD0806, 0xFCF305},    // red on yellow
        {1000, 1001, -1, -2},          // the look's defaults
        {257, 258, 0x010203, 0x020406}, // palette entries 1 and 2
        {8, -3, 0x2B5681, 0x2B5681},   // others: entry code - 256, outside the palette the last
    };
    for (const Case& c : cases) {
        // Both start at 99, a value no row expects, so an output left unwritten fails.
        int32_t fore = 99, back = 99;
        ResolveColorCodes(c.fore, c.back, &fore, &back);
        EXPECT_EQ(fore, c.foreValue) << c.fore;
        EXPECT_EQ(back, c.backValue) << c.back;
    }
}

// With ten entries the last is number 9, whose components 9, 18 and 27 make 0x09121B. Indexes
// below and above the range both end there.
TEST_F(ColorCodes, PaletteValuesTakeTheLastEntryOutsideTheRange) {
    EXPECT_EQ(PaletteColorValue(3), 0) << "no palette";
    UseEnginePalette(10);
    EXPECT_EQ(PaletteColorValue(3), 0x030609);
    EXPECT_EQ(PaletteColorValue(-1), 0x09121B);
    EXPECT_EQ(PaletteColorValue(10), 0x09121B);
}

// From 256 on, the entry is the code minus 256: 300 gives 44 and 256 gives 0. Codes 0 and 1 trade
// constants between foreground and background, so that equal codes stay readable.
TEST_F(ColorCodes, SettingByCodeUsesClassicColoursPaletteEntriesAndTheLook) {
    struct Case {
        int16_t fore, back;
        std::vector<std::string> calls;
    } cases[] = {
        {0, 0, {"ForeColor 33", "BackColor 30"}},
        {1, 1, {"ForeColor 30", "BackColor 33"}},
        {2, 3, {"ForeColor 205", "BackColor 341"}},
        {4, 5, {"ForeColor 409", "BackColor 273"}},
        {6, 7, {"ForeColor 137", "BackColor 69"}},
        {40, 40, {"ForeColor 40", "BackColor 40"}},            // a classic constant as it stands
        {600, 600, {"PmForeColor 255", "PmBackColor 255"}},    // cut to 511: entry 255
        {300, 256, {"PmForeColor 44", "PmBackColor 0"}},
        {1000, 1001, {"RGBForeColor 0 0 0", "RGBBackColor 56797 56797 56797"}}, // no look: the alternate colours
    };
    for (const Case& c : cases)
        EXPECT_EQ(Set(c.fore, c.back), c.calls) << c.fore << " " << c.back;
}

// With a start-up palette set, codes are turned into RGB calls and not palette calls. Code 600 is
// cut to 511 and reads entry 255, whose components 255, 510 and 765 wrap to 255, 254 and 253, or
// 65280, 65024 and 64768 in the high bytes.
TEST_F(ColorCodes, PaletteModeReadsTheEnginesWindowPalette) {
    fixture_ = FixturePalette(256);
    gEngineStartup.palette = fixture_;
    EXPECT_EQ(Set(600, 257), (std::vector<std::string>{"RGBForeColor 65280 65024 64768", "RGBBackColor 256 512 768"}));
    // The shift leaves 0x020406, the value of entry 2.
    EXPECT_EQ(FindPaletteColorIndex(0x02040600 >> 8), 2);
    // Red equals the index in this palette, so red 0x12 can match entry 18 alone, and that one is
    // 0x122436. A colour must match exactly; no nearest entry is returned.
    EXPECT_EQ(FindPaletteColorIndex(0x123457), -1);
    EXPECT_EQ(FindPaletteColorIndex(-1), -1);
}

TEST_F(ColorCodes, TheAlternateColoursAreNeverUsedWhilePrinting) {
    StartTestScheduler();
    MakeIdleTestProcesses(1);
    MakeTestProcessCurrent(1);
    // Checked before a print flag is set, so the false results in the loop can be put down to the
    // flag.
    EXPECT_TRUE(LookWantsAlternateColors()) << "no look record on a system of version 4 or later";
    // Each flag is raised alone and lowered again before the next pass, which proves that either
    // one is enough.
    for (auto flag : {&ProcessRecord::printing, &ProcessRecord::printingToPort}) {
        CurrentProcessRecord()->*flag = 1;
        EXPECT_TRUE(IsCurrentProcessPrinting());
        EXPECT_FALSE(LookWantsAlternateColors());
        // Code 1001 now gives white, where the alternate colours would give the face grey 56797.
        EXPECT_EQ(Set(1000, 1001), (std::vector<std::string>{"RGBForeColor 0 0 0", "RGBBackColor 65535 65535 65535"}));
        CurrentProcessRecord()->*flag = 0;
    }
    ClearTestProcesses();
}

TEST_F(ColorCodes, LookRequestsCarryTheKindOfData) {
    // A lambda passed as a plain function pointer cannot capture, so the log is static. It
    // outlives the test and must be emptied for a repeated run.
    static std::vector<std::vector<int32_t>> seen;
    seen.clear();
    LookProc look = [](LookMessage* m) -> int32_t {
        seen.push_back({m->message, m->foreColorCode, m->backColorCode, m->part, m->objectKind});
        return 0;
    };
    ClearDrawingLog();
    // Each byte is doubled, so 0x11 becomes 0x1111, or 4369.
    SetLookColors(0x112233, 0x445566, look);
    EXPECT_EQ(DrawingLog(), (std::vector<std::string>{"RGBForeColor 4369 8738 13107", "RGBBackColor 17476 21845 26214"}));
    EXPECT_TRUE(seen.empty()) << "two values are set directly";
    // Negative values stand for colours the look must supply, so this pair reaches the procedure
    // as the first logged message.
    SetLookColors(-1, -2, look);
    struct Case {
        int16_t type, kind;
    } kinds[] = {{2, 4}, {28, 4}, {3, 5}, {4, 6}, {21, 14}, {24, 14}, {26, 14}, {29, 17}, {9, 8}};
    // One negative value is enough to send the pair to the look: the background here is a plain
    // colour and is still passed on.
    for (const Case& c : kinds)
        SetListItemColors(-1, 0x445566, c.type, look);
    // An assertion that stops the test, because the lines below index into the log.
    ASSERT_EQ(seen.size(), 1 + std::size(kinds));
    EXPECT_EQ(seen[0], (std::vector<int32_t>{5, -1, -2, 0, 0}));
    // Entry 0 came from SetLookColors, so row i of the table is logged at i + 1.
    for (size_t i = 0; i < std::size(kinds); ++i)
        EXPECT_EQ(seen[i + 1], (std::vector<int32_t>{5, -1, 0x445566, kinds[i].kind, kinds[i].type})) << kinds[i].type;
}

TEST_F(ColorCodes, ResettingSetsTheStandardTextColourOnWhite) {
    // An unusual colour shows that the reset reads the current setting and does not assume black.
    gUtil.StandardColors.DefaultTextColor = RGBColor{1, 2, 3};
    ClearDrawingLog();
    ResetPortColors();
    EXPECT_EQ(DrawingLog(), (std::vector<std::string>{"RGBForeColor 1 2 3", "RGBBackColor 65535 65535 65535"}));
}

// The engine's resource file holds the classic system palette twice, and a
// palette made from it reads back every entry.
TEST_F(ColorCodes, TheEnginesPalettesAreTheClassicSystemPalette) {
    std::ostringstream err;
    int16_t file = OpenProgramResourceFile(FindEngineResourceFile(), err);
    // The rest needs the open file, so a failure stops here with the reason it gave.
    ASSERT_GE(file, 1) << err.str();
    for (int16_t id : {1010, 2000}) {
        Handle palette = TbxGetNewPalette(id);
        ASSERT_NE(palette, 0u);
        int16_t count;
        std::memcpy(&count, TbxDeref(palette), 2);
        EXPECT_EQ(count, 256);
        for (int16_t i = 0; i < 256; ++i) {
            RGBColor got, want = SystemPaletteColor(i);
            TbxGetEntryColor(palette, i, &got);
            EXPECT_TRUE(got.red == want.red && got.green == want.green && got.blue == want.blue) << id << " " << i;
        }
        TbxDisposeHandle(palette);
    }
    // Index 215 would be black if the colour cube ran on to its end; the red ramp starts there
    // instead, and black is kept for 255.
    const RGBColor white = SystemPaletteColor(0), red = SystemPaletteColor(215), black = SystemPaletteColor(255);
    EXPECT_EQ(RGBToColorValue(&white), 0xFFFFFF);
    EXPECT_EQ(RGBToColorValue(&red), 0xEE0000);
    EXPECT_EQ(RGBToColorValue(&black), 0);
    EXPECT_EQ(PaletteColorValue(-1), 0) << "black is the last entry of 'pltt' 1010";
    // The cube has six steps per component. 37 = 1 * 36 + 0 * 6 + 1 puts red and blue one step
    // below white and leaves green full, hence 0xCCFFCC.
    EXPECT_EQ(PaletteColorValue(37), 0xCCFFCC) << "the cube runs blue fastest, from white down";
    TbxCloseResFile(file);
    // Without the resource the palette holds no entries; an entry outside is black.
    Handle none = TbxGetNewPalette(31999);
    ASSERT_NE(none, 0u);
    EXPECT_EQ(TbxGetHandleSize(none), kPaletteHeaderSize);
    // Starts non-zero so that the black result must have been written by the call.
    RGBColor outside{1, 1, 1};
    TbxGetEntryColor(none, 0, &outside);
    EXPECT_EQ(outside.red + outside.green + outside.blue, 0);
    TbxDisposeHandle(none);
}

} // namespace
