// The Windows layer's helpers: the standard palette's layout, face-name
// lookup in the font records, the three window longs and the virtual-key
// table.
#include "framework/foundation/FontEnumeration.h"
#include "framework/views/looks/Win32Helpers.h"
#include "platform/toolbox/Startup.h"
#include "platform/win32/FrameWindows.h"
#include "platform/win32/Gdi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace win32;

namespace {

// For a palette, GetObjectA writes just the number of entries as a WORD. That sizes the list for
// the second call, which is left out for a count of 0. The count starts at 0, so a call that
// writes nothing gives an empty list.
std::vector<PALETTEENTRY> Entries(HPALETTE palette) {
    WORD count = 0;
    GetObjectA(palette, sizeof count, &count);
    std::vector<PALETTEENTRY> entries(count);
    if (count) GetPaletteEntries(palette, 0, count, entries.data());
    return entries;
}

// The flags have to be 0 as well, so an entry with the right colour but with a flag set does not
// match.
bool Is(const PALETTEENTRY& e, int r, int g, int b) {
    return e.peRed == r && e.peGreen == g && e.peBlue == b && e.peFlags == 0;
}

} // namespace

// The cube has six levels per colour in steps of 51, hence 6 * 6 * 6 = 216 entries. Blue runs
// fastest: the entry for levels r, g and b is at 36r + 6g + b after the defaults.
TEST(Win32Helpers, TheStandardPaletteIsTheDefaultPaletteFollowedByTheColourCube) {
    std::vector<PALETTEENTRY> defaults = Entries(static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)));
    size_t n = defaults.size();
    // Asserted and not just expected, because the positions below are counted from this number.
    ASSERT_EQ(n, 20u);
    HPALETTE palette = CreateStandardPalette();
    ASSERT_NE(palette, nullptr);
    std::vector<PALETTEENTRY> entries = Entries(palette);
    ASSERT_EQ(entries.size(), n + 216);
    for (size_t i = 0; i < n; ++i)
        EXPECT_TRUE(Is(entries[i], defaults[i].peRed, defaults[i].peGreen, defaults[i].peBlue)) << i;
    EXPECT_TRUE(Is(entries[n], 0, 0, 0));
    EXPECT_TRUE(Is(entries[n + 1], 0, 0, 51));
    EXPECT_TRUE(Is(entries[n + 6], 0, 51, 0));
    EXPECT_TRUE(Is(entries[n + 36], 51, 0, 0));
    EXPECT_TRUE(Is(entries[n + 215], 255, 255, 255));
    // Levels 2, 3 and 4 stand at 72 + 18 + 4 = 94 after the defaults and give 102, 153 and 204.
    EXPECT_TRUE(Is(entries[n + 36 * 2 + 6 * 3 + 4], 102, 153, 204));
    // The created palette belongs to the test and is deleted here; the stock palette belongs to
    // the system and is not.
    EXPECT_TRUE(DeleteObject(palette));
}

TEST(Win32Helpers, OnlyThePaletteDeviceReportsPaletteRasterCaps) {
    HDC screen = CreateCompatibleDC(nullptr);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(GetDeviceCaps(screen, RASTERCAPS) & RC_PALETTE, 0);
    // The same device context is asked before and after the switch, so the palette bit can only
    // come from it.
    SetDCPaletteDevice(screen, true);
    EXPECT_NE(GetDeviceCaps(screen, RASTERCAPS) & RC_PALETTE, 0);
    HPALETTE palette = CreateStandardPalette();
    HPALETTE previous = SelectPalette(screen, palette, false);
    EXPECT_NE(previous, nullptr);
    RealizePalette(screen);
    // Selecting the old palette again hands back the test's own, which shows that it was in use.
    // It also has to be out of the device context before it is deleted.
    EXPECT_EQ(SelectPalette(screen, previous, false), palette);
    DeleteObject(palette);
    DeleteDC(screen);
}

TEST(Win32Helpers, FaceNamesAreFoundIgnoringCaseAndTheEarlierDuplicateWins) {
    // Records are shared by the whole process, so the test starts by dropping whatever is there
    // and does so again at its end.
    ReleaseFontRecords();
    EXPECT_EQ(FindFontNameRecord("Arial"), nullptr); // no records at all
    // Each record goes in at the front, so the one added last comes first in the search; that is
    // why the names seem to be the wrong way round.
    LOGFONTA* later = AddFontRecordInFront("Arial");
    LOGFONTA* other = AddFontRecordInFront("Courier New");
    LOGFONTA* earlier = AddFontRecordInFront("ARIAL");
    ASSERT_TRUE(later && other && earlier);
    EXPECT_EQ(FindFontNameRecord("arial"), earlier);
    EXPECT_EQ(FindFontNameRecord("courier new"), other);
    // The whole name has to match: a name that merely starts with a known face is not found, nor
    // is an empty one.
    EXPECT_EQ(FindFontNameRecord("Arial Black"), nullptr);
    EXPECT_EQ(FindFontNameRecord(""), nullptr);
    // A face that fills its 32 bytes without a terminator still compares.
    LOGFONTA* full = AddFontRecordInFront("Abcdefghijklmnopqrstuvwxyz012345678");
    ASSERT_NE(full, nullptr);
    // The name added has 35 characters and the record keeps 32, so the lookup uses the first 26
    // letters and 6 digits.
    EXPECT_EQ(FindFontNameRecord("abcdefghijklmnopqrstuvwxyz012345"), full);
    ReleaseFontRecords();
}

TEST(Win32Helpers, TheWindowLongsAnswerTheirPreviousValues) {
    WNDCLASSA windowClass{};
    windowClass.procedure = &DefWindowProcA;
    windowClass.className = "QZHelperTest";
    RegisterClassA(&windowClass);
    HWND window = CreateWindowExA(0, "QZHelperTest", "", 0, 0, 0, 10, 10, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(SetWindowId(window, 42), 0);
    EXPECT_EQ(GetWindowId(window), 42);
    int marker = 0;
    // The address is only stored and compared, never followed.
    auto data = reinterpret_cast<LONG_PTR>(&marker); // a full 64-bit address
    EXPECT_EQ(SetWindowUserData(window, data), 0);
    EXPECT_EQ(GetWindowUserData(window), data);
    WNDPROC replacement = [](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 7; };
    EXPECT_EQ(GetWindowProcedure(window), &DefWindowProcA);
    // Both the global scope and win32 have a function of this name, so the calls spell out which
    // one they mean.
    EXPECT_EQ(::SetWindowProcedure(window, replacement), &DefWindowProcA);
    // The platform's own call acts on the same slot.
    EXPECT_EQ(win32::SetWindowProcedure(window, &DefWindowProcA), replacement);
    EXPECT_EQ(GetWindowProcedure(window), &DefWindowProcA);
    // The default procedure is back in place by now, so the replacement, which answers 7 to
    // everything, does not get the messages of the destruction.
    DestroyWindow(window);
    ResetFrameWindows();
}

TEST(Win32Helpers, VirtualKeysTranslateByTheWholeTable) {
    // Keys that are not listed stay at 0, so the loop also checks that nothing else is translated.
    std::vector<int> expected(256, 0);
    // Fills a run of keys with consecutive codes: 33 to 34 from 140 gives 140 and 141.
    auto set = [&](int from, int to, int code) {
        for (int k = from; k <= to; ++k) expected[size_t(k)] = code + (k - from);
    };
    expected[3] = 156, expected[8] = 149, expected[9] = 9, expected[12] = 150, expected[13] = 13;
    expected[16] = expected[160] = expected[161] = 148;
    expected[17] = expected[162] = expected[163] = 146;
    expected[19] = 157, expected[27] = 153, expected[32] = 32;
    set(33, 34, 140);
    // The codes for 37 to 40 are 142, 144, 143 and 145, out of step with the keys, so they cannot
    // be set as one run.
    expected[35] = 139, expected[36] = 138, expected[37] = 142, expected[38] = 144, expected[39] = 143;
    expected[40] = 145, expected[42] = 155, expected[43] = 152, expected[45] = 151, expected[46] = 150;
    expected[47] = 154;
    set(48, 57, 48);
    set(65, 90, 65);
    set(96, 105, 128);
    expected[106] = 42, expected[107] = 43, expected[109] = 45, expected[110] = 46, expected[111] = 47;
    set(112, 123, 158);
    for (int k = 0; k < 256; ++k) EXPECT_EQ(VirtualKeyToKeyCode(k), expected[size_t(k)]) << "virtual key " << k;
    EXPECT_EQ(VirtualKeyToKeyCode(18), 0);
    EXPECT_EQ(VirtualKeyToKeyCode(160), 148);
    EXPECT_EQ(VirtualKeyToKeyCode(90), 90);
    EXPECT_EQ(VirtualKeyToKeyCode(124), 0);
    // Values outside 0 to 255 give 0. The last one has 65 in its low byte, so cutting the number
    // down to a byte would wrongly give 65.
    EXPECT_EQ(VirtualKeyToKeyCode(-1), 0);
    EXPECT_EQ(VirtualKeyToKeyCode(0x10000 + 65), 0);
}
