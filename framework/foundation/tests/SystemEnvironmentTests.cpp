// The system environment: clicks, names, extension codes, the clock, random
// numbers, the locale and the font lists.
#include "framework/foundation/FontEnumeration.h"
#include "framework/foundation/ObjectArray.h"
#include "framework/foundation/ResourceFlip.h"
#include "framework/foundation/ScalarValues.h"
#include "framework/foundation/StringObject.h"
#include "framework/foundation/SystemEnvironment.h"
#include "platform/toolbox/Devices.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Random.h"
#include "platform/toolbox/Resources.h"
#include "platform/win32/Input.h"
#include "platform/win32/LocaleInfo.h"
#include "platform/win32/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string Text(StringObject* s) {
    char buffer[256];
    s->GetCString(buffer, sizeof buffer, kAnsiKind);
    return buffer;
}

TEST(Environment, ClicksWithinTwoPixelsAndTheDoubleClickTimeCount) {
    // A fresh environment has no earlier click, so the first press counts as 1 whatever other
    // tests did.
    SystemEnvironment environment;
    uint32_t t = environment.GetTicks();
    EXPECT_EQ(environment.CountClicks({true, 100, 100, t}), 1);
    EXPECT_EQ(environment.CountClicks({true, 102, 98, t + 5}), 2);
    // Nearness is measured from the previous click. The third press is 0 pixels from the second,
    // and the one at 105 is 3 pixels from 102, one more than allowed.
    EXPECT_EQ(environment.CountClicks({true, 102, 98, t + 6}), 3);
    // A record with false in front is not a press and counts as 0.
    EXPECT_EQ(environment.CountClicks({false, 0, 0, t + 7}), 0);
    EXPECT_EQ(environment.CountClicks({true, 105, 98, t + 8}), 1); // 3 pixels away
    // The place is the same as before, so only the time can restart the count: a gap of 30 ticks
    // is already too long.
    EXPECT_EQ(environment.CountClicks({true, 105, 98, t + 8 + 30}), 1); // too late
    int32_t x, y;
    environment.GetLastClickPosition(&x, &y);
    EXPECT_EQ(x, 105);
}

// Days count from 0 for Sunday, months from 1. A number outside the range must empty the string:
// "Mon" and "December" are still in it when 7 and 0 are asked for.
TEST(Environment, DayAndMonthNames) {
    SystemEnvironment* environment = GetSystemEnvironment();
    UnicodeString31 name;
    environment->GetDayName(0, false, &name);
    EXPECT_EQ(Text(&name), "Sunday");
    environment->GetDayName(1, true, &name);
    EXPECT_EQ(Text(&name), "Mon");
    environment->GetDayName(7, false, &name);
    EXPECT_EQ(Text(&name), "");
    environment->GetMonthName(12, false, &name);
    EXPECT_EQ(Text(&name), "December");
    environment->GetMonthName(0, false, &name);
    EXPECT_EQ(Text(&name), "");
    EXPECT_EQ(environment->GetFirstDayOfWeek(), 0);
}

// A code holds the upper-cased extension with its first character in the lowest byte: "gz" is 0x47
// for G and 0x5A above it for Z, together 0x5A47. Only the part after the last dot counts, and a
// name without a dot gives 0.
TEST(Environment, ExtensionCodesAndTheFileTypeTable) {
    SystemEnvironment environment;
    struct Case {
        const char* name;
        uint32_t code;
    } cases[] = {{"x.txt", 0x545854}, {"x.tar.gz", 0x5A47}, {"x", 0}, {"a.jpeg", 0x4745504A}};
    for (const Case& c : cases) {
        UnicodeString31 name;
        name.SetFromAnsiText(c.name);
        EXPECT_EQ(environment.ExtensionFromName(&name), c.code) << c.name;
    }
    // The stored extension is lower case and padded with a blank in the high byte. The lookups
    // below expect it without the blank and in capitals, the same form ExtensionFromName gives, so
    // that both can be compared directly.
    environment.AddFileType(0x54455854, 7, 0x20747874, true); // "txt " as stored
    EXPECT_EQ(environment.GetExtensionForType(0x54455854), 0x545854u);
    EXPECT_EQ(environment.GetFileTypeForExtension(0x545854), 0x54455854u);
    // The wildcard type maps to itself without being in the table, and it is never flagged.
    EXPECT_EQ(environment.GetExtensionForType(kAnyFileType), kAnyFileType);
    EXPECT_EQ(environment.GetFileTypeInfo(0x54455854), 7u);
    EXPECT_TRUE(environment.IsFileTypeFlagged(0x54455854));
    EXPECT_FALSE(environment.IsFileTypeFlagged(kAnyFileType));
    uint32_t made = environment.RegisterFileType(9);
    EXPECT_EQ(made, 0x00003208u); // character 8, then "2"
    EXPECT_TRUE(environment.IsKnownFileType(made));
    environment.RemoveFileType(made);
    EXPECT_FALSE(environment.IsKnownFileType(made));
    // The registered type has gone, and the one added by hand remains.
    EXPECT_EQ(environment.CountFileTypes(), 1);
}

TEST(Environment, LocalTimeSecondsAndTheWallClock) {
    // The clock is set in milliseconds and read back in seconds since 1970: 10957 days of 86400
    // seconds are 946684800. The second argument is the offset from UTC in seconds.
    win32::SetWallClock(946684800000LL, 0); // 1 January 2000, 00:00:00
    EXPECT_EQ(GetLocalTimeSeconds(), 946684800);
    LocalDateTime now;
    GetLocalDateTime(&now);
    EXPECT_EQ(now.year, 2000);
    EXPECT_EQ(now.dayOfWeek, 6); // a Saturday
    win32::SetWallClock(946684800000LL, 3600);
    FourByteValue offset;
    SetValueToUtcOffset(&offset);
    EXPECT_EQ(offset.GetLong(-1), 3600);
    // The fixed clock serves the whole process, so it has to be released before other tests ask
    // for the time.
    win32::UseRealWallClock();
}

TEST(Environment, RandomNumbersStayBetweenTheBoundsInEitherOrder) {
    SystemEnvironment* environment = GetSystemEnvironment();
    // A fixed seed makes the 500 draws the same on each run, so a failure can be repeated.
    TbxSetRandomSeed(1);
    for (int i = 0; i < 500; ++i) {
        int32_t a = environment->RandomBetween(10, 20), b = environment->RandomBetween(20, 10);
        EXPECT_GE(a, 10);
        // The larger bound is excluded, whichever argument it is: 10 and 20 give 10 to 19. Equal
        // bounds would leave nothing to draw from, and the result is then the bound itself.
        EXPECT_LE(a, 19);
        EXPECT_GE(b, 10);
        EXPECT_LE(b, 19);
    }
    EXPECT_EQ(environment->RandomBetween(5, 5), 5);
}

TEST(Environment, LocaleSettingsDriveTheTextForms) {
    win32::SetLocaleInfoEntry(win32::LOCALE_IDATE, "1");
    win32::SetLocaleInfoEntry(win32::LOCALE_SDECIMAL, ",");
    SystemEnvironment* environment = GetSystemEnvironment();
    // The environment works from settings it has read earlier, so changing the locale entries has
    // no effect until this call. For the same reason the reset at the end is followed by another
    // reading; without it later tests would go on with the comma.
    environment->ReadLocaleSettings();
    UnicodeString31 s;
    s.SetFromAnsiText("3/4/1999");
    DateTriple date;
    s.ParseDate(&date);
    EXPECT_EQ(date.day, 3);
    EXPECT_EQ(date.month, 4);
    s.SetFromReal(2.5, 1, 2);
    EXPECT_EQ(Text(&s), "2,50");
    s.SetFromAnsiText("1,99");
    // The comma is now the decimal separator and ends the integer. Under US settings it would be
    // skipped as grouping, and the same text would read as 199.
    EXPECT_EQ(s.ParseLong(), 1);
    win32::ResetLocaleInfo();
    environment->ReadLocaleSettings();
    EXPECT_EQ(environment->GetDecimalSeparator(), u'.');
    EXPECT_EQ(environment->GetDateOrder(), 0);
}

TEST(Environment, FontFamiliesAreListedOnceAndRasterFamiliesAreNotScalable) {
    SystemEnvironment environment;
    environment.BuildFontList();
    ObjectArray* screen = environment.GetFontList(true);
    ObjectArray* printer = environment.GetFontList(false);
    ASSERT_GT(screen->GetCount(), 0);
    EXPECT_EQ(printer->GetCount(), screen->GetCount()); // the printer adds no family twice
    ObjectArray names, scalable;
    FontEnumerationContext context{&names, &scalable, 1};
    // The context's address travels through the system call as a plain integer and comes back to
    // the callback. The second run with the same context must not add a name again, which the
    // count then shows.
    win32::EnumFontFamiliesA(nullptr, nullptr, EnumerateFontFamily, win32::LPARAM(&context));
    win32::EnumFontFamiliesA(nullptr, nullptr, EnumerateFontFamily, win32::LPARAM(&context));
    EXPECT_EQ(names.GetCount(), win32::CountFontFamilies());
    UnicodeString63 system;
    system.SetFromAnsiText("System");
    EXPECT_GT(names.FindString(&system, 1, true, 0), 0);
    // Positions start at 1, so a result below 1 means the raster family is absent from the
    // scalable list.
    EXPECT_LT(scalable.FindString(&system, 1, true, 0), 1);
    ReleaseFontRecords();
    EXPECT_EQ(CountFontRecords(), 0);
    // Releasing again with no records left must do no harm.
    ReleaseFontRecords();
}

// A file-type map written through the resource manager with the framework's
// byte-order conversion, as the application's resource file is, and read back.
TEST(Environment, FileTypeMapsArriveInHostOrder) {
    TempFolder folder;
    std::string path = folder / "app.RSR";
    TbxCreateResFile(path.c_str());
    int16_t file = TbxOpenResFile(path.c_str());
    ASSERT_GT(file, 0);
    // The conversion belongs to the open file, so it is set before the map is added and once more
    // after the file is reopened. Without it the bytes would be stored, or read, in the host's
    // order.
    TbxSetResFileFlipProc(file, FlipResourceData);
    struct Entry {
        uint32_t type, second, extension;
        uint8_t flag, reserved;
    };
    const Entry entries[] = {{0x54455854, 0x54455854, 0x74787420, 0, 0},  // 'TEXT', "txt "
                             {0x51555A44, 0x51555A50, 0x7164626D, 0x80, 0}}; // 'QUZD', "qdbm"
    // The map is a two-byte count followed by records of 14 bytes: three four-byte fields, a flag
    // and a spare byte. The fields are copied one by one because the compiler pads Entry to 16
    // bytes. The cleared handle already supplies the spare byte.
    Handle map = TbxNewHandleClear(2 + 14 * 2);
    uint8_t* bytes = TbxDeref(map);
    uint16_t count = 2;
    std::memcpy(bytes, &count, 2);
    for (int i = 0; i < 2; ++i) {
        std::memcpy(bytes + 2 + 14 * i, &entries[i].type, 4);
        std::memcpy(bytes + 6 + 14 * i, &entries[i].second, 4);
        std::memcpy(bytes + 10 + 14 * i, &entries[i].extension, 4);
        bytes[14 + 14 * i] = entries[i].flag;
    }
    TbxAddResource(map, 0x464D4150, 128, reinterpret_cast<const uint8_t*>("\0"));
    ASSERT_EQ(TbxResError(), 0);
    TbxCloseResFile(file);
    // Stored most significant byte first: the extension reads as its text.
    EXPECT_NE(folder.Read("app.RSR").find(std::string("\0\x02TEXTTEXTtxt \0\0", 16)), std::string::npos);

    file = TbxOpenResFile(path.c_str());
    ASSERT_GT(file, 0);
    TbxSetResFileFlipProc(file, FlipResourceData);
    SystemEnvironment environment;
    environment.LoadFileTypeMap(file);
    TbxCloseResFile(file);
    ASSERT_EQ(environment.CountFileTypes(), 2);
    EXPECT_EQ(environment.GetExtensionForType(0x54455854), 0x545854u); // TXT
    // The extension was stored as "qdbm" and is looked up in capitals with Q, 0x51, in the lowest
    // byte.
    EXPECT_EQ(environment.GetFileTypeForExtension(0x4D424451), 0x51555A44u); // QDBM
    EXPECT_EQ(environment.GetFileTypeInfo(0x51555A44), 0x51555A50u);
    EXPECT_TRUE(environment.IsFileTypeFlagged(0x51555A44));
    EXPECT_FALSE(environment.IsFileTypeFlagged(0x54455854));
}

} // namespace

TEST(Environment, TheScreenRectangleIsTheScreenDevicesBoundsLessOne) {
    win32::SetSystemMetric(win32::SM_CXSCREEN, 1280);
    win32::SetSystemMetric(win32::SM_CYSCREEN, 800);
    // The odd starting values make a side that GetScreenRect failed to set show up in the checks.
    Rect screen{-1, -1, -1, -1};
    GetScreenRect(&screen);
    EXPECT_EQ(screen.top, 0);
    EXPECT_EQ(screen.left, 0);
    EXPECT_EQ(screen.bottom, 799);
    EXPECT_EQ(screen.right, 1279);
    EXPECT_EQ(GetScreenRight(), 1279);
    EXPECT_EQ(GetScreenBottom(), 799);
    // The device's rectangle ends one past the last pixel, at 800 and 1280, while the screen
    // rectangle names the last pixel itself, 799 and 1279.
    const Rect device = TbxDerefAs<GDevice>(TbxGetMainDevice())->gdRect;
    EXPECT_EQ(device.bottom, screen.bottom + 1);
    EXPECT_EQ(device.right, screen.right + 1);
    // Both the metrics and the device were changed for the whole process, so both are reset for
    // the tests that follow.
    win32::ResetInput();
    TbxResetDevices();
}

TEST(Environment, DevicesForRectanglesAndPoints) {
    SystemEnvironment* env = GetSystemEnvironment();
    GDHandle screen = TbxGetMainDevice();
    const Rect bounds = TbxDerefAs<GDevice>(screen)->gdRect;
    EXPECT_EQ(env->GetDeviceForRect(Rect{10, 10, 50, 50}), screen);
    // Rectangles and points are treated differently: a rectangle off the screen still gets a
    // device, while a point off it gets 0, which a caller must check before using the handle.
    EXPECT_EQ(env->GetDeviceForRect(Rect{-500, -500, -400, -400}), screen)
        << "a rectangle off every device gets the main device";
    EXPECT_EQ(env->GetDeviceForPoint(Point{5, 5}), screen);
    EXPECT_EQ(env->GetDeviceForPoint(Point{bounds.bottom, bounds.right}), 0u)
        << "the bottom and right edges lie outside";
    // One row above the top edge is already outside, while the top and left edges themselves
    // belong to the device.
    EXPECT_EQ(env->GetDeviceForPoint(Point{-1, 0}), 0u);
    TbxResetDevices();
}
