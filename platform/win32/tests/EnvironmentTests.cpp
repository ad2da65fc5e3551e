/*
 * Checks what the Win32 layer reports about its surroundings: locale, clock, system version,
 * input, fonts, the default printer and code pages. Tests that override the locale, clock or input
 * state undo it with ResetLocaleInfo, UseRealWallClock or ResetInput, so a later test in the same
 * process starts from the defaults. The font test follows the longest path: a default page setup
 * yields global blocks naming a printer, these open an information context, and Collect gathers
 * that context's fonts for comparison with the screen's.
 */
#include "platform/win32/Fonts.h"
#include "platform/win32/Input.h"
#include "platform/win32/LocaleInfo.h"
#include "platform/win32/Paths.h"
#include "platform/win32/Presentation.h"
#include "platform/win32/Printing.h"
#include "platform/win32/Version.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace win32;

namespace {

std::string Locale(LCTYPE type) {
    char buffer[16] = {};
    return GetLocaleInfoA(LOCALE_USER_DEFAULT, type, buffer, sizeof buffer) ? buffer : "<none>";
}

TEST(LocaleInfo, UsEnglishTableAndReplacement) {
    // Numbers arrive as text too: the first day of the week counts from Monday as 0, so "6" is
    // Sunday. Month types are consecutive, so January's plus 11 is December.
    struct Case {
        LCTYPE type;
        const char* value;
    } cases[] = {
        {LOCALE_SDECIMAL, "."},
        {LOCALE_STHOUSAND, ","},
        {LOCALE_SDATE, "/"},
        {LOCALE_STIME, ":"},
        {LOCALE_S1159, "AM"},
        {LOCALE_S2359, "PM"},
        {LOCALE_IFIRSTDAYOFWEEK, "6"},
        {LOCALE_ITIME, "0"},
        {LOCALE_IDATE, "0"},
        {LOCALE_SDAYNAME1, "Monday"},
        {LOCALE_SDAYNAME7, "Sunday"},
        {LOCALE_SABBREVDAYNAME7, "Sun"},
        {LOCALE_SMONTHNAME1 + 11, "December"},
        {LOCALE_SABBREVMONTHNAME1, "Jan"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Locale(c.type), c.value) << c.type;
    // A size of zero only asks for the length needed, so the null buffer is never written.
    EXPECT_EQ(GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SMONTHNAME1 + 8, nullptr, 0),
              10); // "September" + zero
    // Four bytes cannot hold the ten needed. The call returns 0 as it does for an unknown type, so
    // only the last error tells the two failures apart.
    char tiny[4];
    EXPECT_EQ(GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SMONTHNAME1 + 8, tiny, sizeof tiny), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(GetLocaleInfoA(LOCALE_USER_DEFAULT, 0x7777, tiny, sizeof tiny), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS);
    SetLocaleInfoEntry(LOCALE_SDECIMAL, ",");
    EXPECT_EQ(Locale(LOCALE_SDECIMAL), ",");
    ResetLocaleInfo();
    EXPECT_EQ(Locale(LOCALE_SDECIMAL), ".");
}

TEST(LocaleInfo, WallClockCanBeSetInUtcWithAZone) {
    SetWallClock(946684800000LL + 1500, -5 * 3600); // 2000-01-01 00:00:01.5 UTC, 5 h west
    SYSTEMTIME utc{}, local{};
    GetSystemTime(&utc);
    GetLocalTime(&local);
    EXPECT_EQ(utc.wYear, 2000);
    EXPECT_EQ(utc.wDay, 1);
    EXPECT_EQ(utc.wDayOfWeek, 6);
    EXPECT_EQ(utc.wSecond, 1);
    EXPECT_EQ(utc.wMilliseconds, 500);
    // Five hours before 00:00:01.5 is 19:00:01.5 the day before, so this one offset has to carry
    // through day, month and year.
    EXPECT_EQ(local.wYear, 1999);
    EXPECT_EQ(local.wMonth, 12);
    EXPECT_EQ(local.wDay, 31);
    EXPECT_EQ(local.wHour, 19);
    UseRealWallClock();
    GetSystemTime(&utc);
    EXPECT_GE(utc.wYear, 2024);
}

TEST(Version, NtFiveZeroAndWhatItSatisfies) {
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;
    ASSERT_TRUE(GetVersionExA(&info));
    EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_WIN32_NT);
    EXPECT_EQ(info.dwMajorVersion, 5u);
    EXPECT_EQ(info.dwMinorVersion, 0u);
    // The size member says which structure the caller passed; 3 fits none, so the call is refused.
    info.dwOSVersionInfoSize = 3;
    EXPECT_FALSE(GetVersionExA(&info));
    // The minor number counts only when the major numbers are equal. Against 5.0, asking for 4.10
    // passes because 5 exceeds 4, although 0 is below 10; 5.1 fails on the minor number and 6.0 on
    // the major.
    auto atLeast = [](DWORD major, DWORD minor) {
        OSVERSIONINFOEXA ex{};
        ex.dwOSVersionInfoSize = sizeof ex;
        ex.dwMajorVersion = major;
        ex.dwMinorVersion = minor;
        ULONGLONG mask = VerSetConditionMask(0, VER_MAJORVERSION, VER_GREATER_EQUAL);
        mask = VerSetConditionMask(mask, VER_MINORVERSION, VER_GREATER_EQUAL);
        return VerifyVersionInfoA(&ex, VER_MAJORVERSION | VER_MINORVERSION, mask) != 0;
    };
    EXPECT_TRUE(atLeast(5, 0));
    EXPECT_TRUE(atLeast(4, 10));
    EXPECT_FALSE(atLeast(5, 1));
    EXPECT_EQ(GetLastError(), ERROR_OLD_WIN_VERSION);
    EXPECT_FALSE(atLeast(6, 0));
}

TEST(Input, KeysButtonsTogglesAndMetrics) {
    ResetInput();
    // The down state is the top bit of a signed 16-bit result, so a held key reads as negative.
    EXPECT_GE(GetAsyncKeyState(VK_SHIFT), 0);
    SetKeyDown(VK_LSHIFT, true);
    EXPECT_LT(GetAsyncKeyState(VK_SHIFT), 0); // either shift key counts
    SetKeyDown(VK_LBUTTON, true);
    SetKeyDown(VK_LBUTTON, false);
    EXPECT_EQ(GetAsyncKeyState(VK_LBUTTON), 1); // pressed since last asked
    EXPECT_EQ(GetAsyncKeyState(VK_LBUTTON), 0); // and asking cleared it
    // The toggle flips on the press, not on the release: the first press turns it on, the second
    // turns it off while the key is still held, hence the negative state below.
    SetKeyDown(VK_CAPITAL, true);
    SetKeyDown(VK_CAPITAL, false);
    EXPECT_EQ(GetKeyState(VK_CAPITAL) & 1, 1);
    SetKeyDown(VK_CAPITAL, true);
    EXPECT_EQ(GetKeyState(VK_CAPITAL) & 1, 0);
    EXPECT_LT(GetKeyState(VK_CAPITAL), 0);
    BYTE keys[256];
    ASSERT_TRUE(GetKeyboardState(keys));
    // The left shift key has been down since the start of the test; nothing released it.
    EXPECT_EQ(keys[VK_LSHIFT] & 0x80, 0x80);
    EXPECT_EQ(keys['A'], 0);
    SetCursorPosition(12, 34);
    POINT p{};
    GetCursorPos(&p);
    EXPECT_EQ(p.x, 12);
    EXPECT_EQ(p.y, 34);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
    EXPECT_EQ(GetSystemMetrics(SM_CYMENU), 19);
    EXPECT_EQ(GetSystemMetrics(9999), 0);
    SetSystemMetric(SM_CXSCREEN, 800);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 800);
    ResetInput();
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
    EXPECT_GE(GetKeyState(VK_LSHIFT), 0);
}

// What one enumeration delivered, in order. The records are copies, so they can be read after the
// callback has returned; scalable holds a subset of names.
struct Listed {
    std::vector<std::string> names;
    std::vector<std::string> scalable;
    std::vector<ENUMLOGFONTA> records;
};

// Enumeration callback; data carries the address of a Listed. The cast to ENUMLOGFONTA works
// because the LOGFONTA is that structure's first member. Returning 1 keeps the enumeration going,
// where 0 would stop it after this font.
int Collect(const LOGFONTA* font, const TEXTMETRICA*, DWORD type, LPARAM data) {
    auto* listed = reinterpret_cast<Listed*>(data);
    const auto* record = reinterpret_cast<const ENUMLOGFONTA*>(font);
    listed->records.push_back(*record);
    listed->names.push_back(font->lfFaceName);
    if (record->elfLogFont.lfOutPrecision >= 2) listed->scalable.push_back(font->lfFaceName);
    EXPECT_EQ(type, record->elfLogFont.lfOutPrecision >= 2 ? TRUETYPE_FONTTYPE : RASTER_FONTTYPE);
    return 1;
}

TEST(Input, TheFocusWindowIsKeptAndHandedBack) {
    ResetInput();
    int first = 0, second = 0;
    // The addresses of two locals serve as distinct, non-null window handles.
    HWND a = reinterpret_cast<HWND>(&first), b = reinterpret_cast<HWND>(&second);
    EXPECT_EQ(GetFocus(), nullptr);
    EXPECT_EQ(SetFocus(a), nullptr);
    EXPECT_EQ(SetFocus(b), a) << "the window that had the focus, for the caller to restore";
    EXPECT_EQ(GetFocus(), b);
    EXPECT_EQ(SetFocus(a), b);
    ResetInput();
    EXPECT_EQ(GetFocus(), nullptr);
}

TEST(Fonts, ScreenAndPrinterOfferTheSameFamiliesRasterOnesMarked) {
    PAGESETUPDLGA setup{};
    setup.lStructSize = sizeof setup;
    // With this flag the call fills in the default printer's blocks and shows no dialog.
    setup.Flags = PSD_RETURNDEFAULT;
    ASSERT_TRUE(PageSetupDlgA(&setup));
    auto* names = static_cast<const char*>(GlobalLock(setup.hDevNames));
    // The offsets in DEVNAMES count from the start of the block, so each is added to names to
    // reach its string.
    const auto* header = reinterpret_cast<const DEVNAMES*>(names);
    EXPECT_STREQ(names + header->wDeviceOffset, kDefaultPrinterName);
    EXPECT_EQ(header->wDefault, 1);
    auto* mode = static_cast<const DEVMODEA*>(GlobalLock(setup.hDevMode));
    // Thousandths of an inch: 8500 is 8.5 inches.
    EXPECT_EQ(setup.ptPaperSize.x, 8500);
    HDC printer = CreateICA(names + header->wDriverOffset, names + header->wDeviceOffset,
                            names + header->wOutputOffset, mode);
    ASSERT_NE(printer, nullptr);
    EXPECT_TRUE(IsPrinterInformationContext(printer));
    EXPECT_EQ(CreateICA("x", "Other Printer", nullptr, nullptr), nullptr);
    Listed screen, onPrinter;
    EnumFontFamiliesA(nullptr, nullptr, Collect, reinterpret_cast<LPARAM>(&screen));
    EnumFontFamiliesA(printer, nullptr, Collect, reinterpret_cast<LPARAM>(&onPrinter));
    // Comparing the vectors checks the order of the families as well as their names.
    EXPECT_EQ(screen.names, onPrinter.names);
    for (const char* name : {"Arial", "MS Sans Serif", "Times New Roman", "System", "Courier New"})
        EXPECT_EQ(std::count(screen.names.begin(), screen.names.end(), name), 1) << name;
    EXPECT_EQ(std::count(screen.scalable.begin(), screen.scalable.end(), "System"), 0);
    EXPECT_EQ(std::count(screen.scalable.begin(), screen.scalable.end(), "Arial"), 1);
    Listed one;
    // The family is asked for in lower case and must come back once, in its listed spelling.
    EnumFontFamiliesA(nullptr, "times new roman", Collect, reinterpret_cast<LPARAM>(&one));
    ASSERT_EQ(one.names, std::vector<std::string>{"Times New Roman"});
    EXPECT_STREQ(reinterpret_cast<const char*>(one.records[0].elfFullName), "Times New Roman");
    EXPECT_STREQ(FindFontFamily("COURIER NEW")->face, "DejaVu Sans Mono");
    EXPECT_TRUE(DeleteDC(printer));
    EXPECT_FALSE(DeleteDC(printer));
    GlobalFree(setup.hDevNames);
    GlobalFree(setup.hDevMode);
    // Clearing the structure drops the freed handles and the flag that asked for defaults only.
    setup = PAGESETUPDLGA{};
    setup.lStructSize = sizeof setup;
    EXPECT_FALSE(PageSetupDlgA(&setup)); // the dialog itself: cancelled, headless
}

TEST(CodePages, AnsiAndUtf16ConvertBothWays) {
    WCHAR wide[16];
    // A length of -1 takes the terminator along: the euro sign, x and zero make 3. The explicit
    // length of 3 further down counts no terminator.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "\x80x", -1, wide, 16), 3);
    EXPECT_EQ(wide[0], u'\u20AC');
    EXPECT_EQ(wide[2], 0);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", 3, nullptr, 0), 3);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abcdef", -1, wide, 2), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    char bytes[16];
    BOOL usedDefault = 0;
    // U+00E9 has a place in the code page; U+4E00 has none, so it becomes a question mark and sets
    // usedDefault. With the terminator that is 3 bytes.
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"\u00E9\u4E00", -1, bytes, 16, nullptr, &usedDefault),
              3);
    EXPECT_EQ(std::string(bytes), "\xE9?");
    EXPECT_TRUE(usedDefault);
}

TEST(Presentation, KeyboardAndInputMethodCallsSucceedQuietly) {
    // A layout name is eight hexadecimal digits, so the short form on the next line is refused.
    EXPECT_NE(LoadKeyboardLayoutA("00000409", KLF_ACTIVATE), nullptr);
    EXPECT_EQ(LoadKeyboardLayoutA("409", KLF_ACTIVATE), nullptr);
    HIMC context = ImmGetContext(nullptr);
    EXPECT_TRUE(ImmSetConversionStatus(context, 9, 0));
    EXPECT_TRUE(ImmReleaseContext(nullptr, context));
}

} // namespace
