/*
 * Answers the framework's questions about the machine it runs on: time, clicks, keys, screens,
 * fonts, locale settings and file types. One SystemEnvironment, kept in the foundation globals,
 * holds the state; InitSystemEnvironment has to run before GetSystemEnvironment has anything to
 * hand out. Its constructor reads the locale settings and system version, while the font lists
 * wait for BuildFontList and the file types for LoadFileTypeMap or the Register methods. The
 * file-type table is four parallel arrays in which one index describes one entry, so they must
 * grow and shrink together. The date functions at the end work on day numbers and seconds rather
 * than on calendar fields.
 */
#include "framework/foundation/SystemEnvironment.h"

#include "framework/foundation/Collation.h"
#include "framework/foundation/DateValue.h"
#include "framework/foundation/ElementArrays.h"
#include "framework/foundation/FilesAndFolders.h"
#include "framework/foundation/FontEnumeration.h"
#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/ObjectArray.h"
#include "framework/graphics/QuickTimeBridge.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Devices.h"
#include "platform/toolbox/Environment.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Random.h"
#include "platform/toolbox/Resources.h"
#include "platform/win32/Fonts.h"
#include "platform/win32/Input.h"
#include "platform/win32/Kernel.h"
#include "platform/win32/Locale.h"
#include "platform/win32/LocaleInfo.h"
#include "platform/win32/Printing.h"
#include "platform/win32/ShellLink.h"
#include "platform/win32/Version.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

SystemEnvironment* GetSystemEnvironment() { return GetFoundationGlobals().systemEnvironment; }

SystemEnvironment* InitSystemEnvironment() {
    FoundationGlobals& globals = GetFoundationGlobals();
    if (globals.systemEnvironment == nullptr) globals.systemEnvironment = new SystemEnvironment;
    return globals.systemEnvironment;
}

// The pointer is cleared after the delete, so a second call does nothing and InitSystemEnvironment
// can build a new object.
void DisposeSystemEnvironment() {
    FoundationGlobals& globals = GetFoundationGlobals();
    delete globals.systemEnvironment;
    globals.systemEnvironment = nullptr;
}

// --- Clock, clicks, random numbers ---

// Ticks from the 64-bit clock, so the count never jumps; it wraps only at 32
// bits, which callers handle by comparing differences.
uint32_t SystemEnvironment::GetTicks() { return uint32_t(ClockTicks()); }

// Answers 0 for an event that is no click, else 1 for a single click, 2 for a double click and so
// on. clickCount_ holds the clicks before this one: a third click in time and place raises it from
// 1 to 2 and answers 3.
int32_t SystemEnvironment::CountClicks(const ClickEvent& event) {
    if (!event.isClick) return 0;
    // Distance and time are measured from the previous click, not the first of the series. Both
    // must fit, at most 2 pixels off on each axis and in less than the double-click time, or the
    // count starts over.
    bool near = std::abs(event.x - lastClickX_) <= 2 && std::abs(event.y - lastClickY_) <= 2;
    bool soon = event.ticks - lastClickTicks_ < GetDoubleClickTime();
    clickCount_ = near && soon ? clickCount_ + 1 : 0;
    lastClickX_ = event.x;
    lastClickY_ = event.y;
    lastClickTicks_ = event.ticks;
    return clickCount_ + 1;
}

int32_t SystemEnvironment::RandomBetween(int32_t a, int32_t b) {
    // The bounds are ordered first, so (20, 10) draws from 10..19 as (10, 20) does.
    int64_t low = a < b ? a : b, high = a < b ? b : a;
    // The toolbox number runs from -32768 to 32767; adding 32768 makes it a fraction of 65536. For
    // 10 and 20, the lowest gives 10 and the highest 10 + 10 * 65535 / 65536 = 19, so the upper
    // bound is not drawn. Equal bounds answer that bound. 64-bit arithmetic keeps the product from
    // overflowing.
    int64_t r = TbxRandom();
    return int32_t(low + (high - low) * (r + 32768) / 65536);
}

// --- Boolean texts ---

void SystemEnvironment::GetBooleanText(StringObject* string, bool value) {
    // Starts as an empty Pascal string, which is what the caller gets when no application resource
    // file is set.
    uint8_t text[256] = {0};
    if (applicationResourceFile_ >= 0) {
        // The current resource file is shared by the whole toolbox, so it is put back after the
        // lookup.
        int16_t previous = TbxCurResFile();
        TbxUseResFile(applicationResourceFile_);
        TbxGetIndString(text, 9003, value ? 2 : 1);
        TbxUseResFile(previous);
    }
    string->SetFromPascal(text);
}

// --- Extension codes ---

uint32_t SystemEnvironment::ExtensionFromName(StringObject* name) {
    int32_t length = name->GetLength();
    // Looks for a dot among the last six characters, leaving out the last one, since nothing would
    // follow it. "photo.jpeg" has length 10: the search starts at 5, finds the dot at 6 and takes
    // 7 to 10. At most four characters are taken.
    int32_t first = length - 5 < 1 ? 1 : length - 5;
    for (int32_t position = first; position <= length - 1; ++position) {
        if (name->GetCharAt(position) != u'.') continue;
        AnsiString15 extension;
        for (int32_t i = position + 1; i <= length && i <= position + 4; ++i)
            extension.AppendUnicodeChar(name->GetCharAt(i));
        // Positions the extension does not fill stay zero. The first character goes into the low
        // byte: "TXT" becomes 0x00545854.
        uint8_t bytes[4] = {0, 0, 0, 0};
        extension.CopyCharacters(bytes, 4, kAnsiKind);
        uint32_t code = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                        uint32_t(bytes[3]) << 24;
        NormalizeExtension(&code);
        return code;
    }
    return 0;
}

void SystemEnvironment::NormalizeExtension(uint32_t* code) {
    uint8_t bytes[4];
    for (int i = 0; i < 4; ++i) bytes[i] = uint8_t(*code >> (8 * i));
    // Trailing spaces become zeros, so a code padded with spaces equals one padded with zeros. The
    // loop stops at the first other character from the end, which leaves inner spaces alone.
    for (int i = 3; i >= 0 && (bytes[i] == ' ' || bytes[i] == 0); --i) bytes[i] = 0;
    for (auto& byte : bytes)
        if (byte >= 'a' && byte <= 'z') byte = uint8_t(byte - 'a' + 'A');
    // Codes made of ASCII letters and digits are finished here; any other character sends the code
    // through the collation, which can also map accented ANSI letters.
    bool plain = true;
    for (int i = 0; i < 4 && bytes[i] != 0; ++i)
        if (!((bytes[i] >= '0' && bytes[i] <= '9') || (bytes[i] >= 'A' && bytes[i] <= 'Z')))
            plain = false;
    if (!plain) {
        Collation& collation = CurrentCollation();
        for (auto& byte : bytes) {
            if (byte == 0) continue;
            char16_t upper = collation.UpperCaseChar(collation.AnsiCharToUnicode(byte), false);
            uint8_t converted = collation.UnicodeCharToAnsi(upper);
            // A conversion that answers 0 leaves the byte as it was, because a zero would read as
            // the end of the extension.
            if (converted != 0) byte = converted;
        }
    }
    *code = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
            uint32_t(bytes[3]) << 24;
}

// --- Character classes ---

bool IsCharOfClass(uint8_t ch, int32_t characterClass) {
    bool digit = ch >= '0' && ch <= '9';
    bool letter = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
    bool extra = (ch >= 128 && ch <= 159) || ch == 174 || ch == 190 || (ch >= 203 && ch <= 207);
    // Classes 2 and 4 are classes 1 and 3 without the digits, and 3 and 4 also leave out the extra
    // bytes. Class 0 refuses 127 and the control characters other than tab and return. An unknown
    // class accepts nothing.
    switch (characterClass) {
    case 0: return ch == '\t' || ch == '\r' || (ch >= 32 && ch <= 126) || ch >= 128;
    case 1: return digit || letter || extra || ch == '_';
    case 2: return letter || extra || ch == '_';
    case 3: return digit || letter || ch == '_';
    case 4: return letter || ch == '_';
    case 5: return digit;
    default: return false;
    }
}

// --- Dates and times ---

int64_t GetLocalTimeSeconds() {
    // Counts seconds from the start of 1970 on the local wall clock, with no zone correction, so
    // the result is not a UTC time stamp.
    LocalDateTime now;
    GetLocalDateTime(&now);
    // Days before each month of a common year.
    static const int32_t kMonthOffsets[12] = {0,   31,  59,  90,  120, 151,
                                              181, 212, 243, 273, 304, 334};
    int64_t year = now.year;
    // The second term counts the leap days of earlier years: 0 for 1972, 1 for 1973. The current
    // year's own is added below, once February is over. For 1 March 2024: 54 * 365 + 13 = 19723,
    // plus 59 for the month, plus 1, gives day 19783.
    int64_t days = (year - 1970) * 365 + (year - 1969) / 4;
    // Limited to 1 to 12 to keep the table index in range.
    int32_t month = now.month < 1 ? 1 : now.month > 12 ? 12 : now.month;
    days += kMonthOffsets[month - 1];
    // From 1970 through 2099 every fourth year is a leap year, 2000 included, so the century rule
    // is not needed.
    if (month > 2 && year % 4 == 0) ++days;
    days += now.day - 1;
    return days * 86400 + now.hour * 3600 + now.minute * 60 + now.second;
}


// --- Construction ---

namespace {

int32_t ComputeOSVersionClass() {
    // Asks first whether the system is at least 5.1, which is class 7 for all later versions too.
    // The exact version is read just for older systems, and 0 means unknown. The major number is
    // compared before the minor one, so 6.0 passes although its minor number is below 1.
    win32::OSVERSIONINFOEXA wanted{};
    wanted.dwOSVersionInfoSize = sizeof wanted;
    wanted.dwMajorVersion = 5;
    wanted.dwMinorVersion = 1;
    win32::ULONGLONG mask = win32::VerSetConditionMask(0, win32::VER_MAJORVERSION, win32::VER_GREATER_EQUAL);
    mask = win32::VerSetConditionMask(mask, win32::VER_MINORVERSION, win32::VER_GREATER_EQUAL);
    if (win32::VerifyVersionInfoA(&wanted, win32::VER_MAJORVERSION | win32::VER_MINORVERSION, mask))
        return 7;
    win32::OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (!win32::GetVersionExA(&info)) return 0;
    switch (info.dwPlatformId) {
    case win32::VER_PLATFORM_WIN32s: return 1;
    case win32::VER_PLATFORM_WIN32_WINDOWS:
        return info.dwMajorVersion == 3 ? 3 : info.dwMajorVersion == 4 ? 5 : 0;
    case win32::VER_PLATFORM_WIN32_NT:
        if (info.dwMajorVersion == 3) return 2;
        if (info.dwMajorVersion == 4) return 4;
        if (info.dwMajorVersion == 5) return info.dwMinorVersion == 0 ? 6 : info.dwMinorVersion == 1 ? 7 : 0;
        return 0;
    default: return 0;
    }
}

// A locale setting into a 16-byte buffer; false when the query fails.
bool ReadLocale(win32::LCTYPE type, char* buffer) {
    // 16 is the size of the buffer that each caller declares. A setting that does not fit makes
    // the query fail, and the callers then keep their default or an empty string.
    return win32::GetLocaleInfoA(win32::LOCALE_USER_DEFAULT, type, buffer, 16) > 0;
}

} // namespace

SystemEnvironment::SystemEnvironment()
    : fileTypes_(new LongArray), secondCodes_(new LongArray), extensions_(new LongArray),
      flags_(new BitArray), screenFonts_(new ObjectArray), printerFonts_(new ObjectArray),
      lastClickTicks_(GetTicks()) {
    // Settings that cannot be read keep the values their members already have.
    ReadLocaleSettings();
    osVersionClass_ = ComputeOSVersionClass();
    hasQuickTime_ = GetQuickTimeVersion() > 0;
    // Balanced by CoUninitialize in the destructor, so the object has to be destroyed on the
    // thread that made it. The folder chooser needs COM to be initialised.
    win32::CoInitialize(nullptr);
    // May still be null at this point; GetMainWindow then asks again.
    mainWindowRecord_ = reinterpret_cast<TbxMainWindowRecord*>(TbxSetOption(0, kOptionMainWindowRecord, 0));
}

SystemEnvironment::~SystemEnvironment() {
    // Frees the last chosen folder item while COM is still initialised.
    SetLastFolderItem(nullptr);
    delete fileTypes_;
    delete secondCodes_;
    delete extensions_;
    delete flags_;
    win32::CoUninitialize();
    delete screenFonts_;
    delete printerFonts_;
    ReleaseFontRecords();
}

void SystemEnvironment::ReadLocaleSettings() {
    char text[16];
    Collation& collation = CurrentCollation();
    // Takes the first character of the setting and drops the rest of a longer separator. A failed
    // query leaves the field alone.
    auto character = [&](win32::LCTYPE type, char16_t* field) {
        if (ReadLocale(type, text)) *field = collation.AnsiCharToUnicode(uint8_t(text[0]));
    };
    character(win32::LOCALE_SDECIMAL, &decimalSeparator_);
    character(win32::LOCALE_STHOUSAND, &thousandsSeparator_);
    character(win32::LOCALE_SDATE, &dateSeparator_);
    character(win32::LOCALE_STIME, &timeSeparator_);
    // Makes the designator start with a space so that it can follow the time directly: "AM"
    // becomes " AM", and " AM" stays as it is.
    auto designator = [&](win32::LCTYPE type, StringObject* field) {
        if (!ReadLocale(type, text)) return;
        field->SetFromAnsiText(text[0] == ' ' ? "" : " ");
        field->AppendText(text, kAnsiKind);
    };
    designator(win32::LOCALE_S1159, &amDesignator_);
    designator(win32::LOCALE_S2359, &pmDesignator_);
    // Windows counts from Monday as 0 to Sunday as 6; here Sunday is 0, as in GetDayName. So '6'
    // gives 0, '0' gives 1 and '5' gives 6.
    if (ReadLocale(win32::LOCALE_IFIRSTDAYOFWEEK, text))
        firstDayOfWeek_ = text[0] == '6' ? 0 : text[0] - '0' + 1;
    if (ReadLocale(win32::LOCALE_ITIME, text)) twelveHourClock_ = text[0] == '0';
    // Anything but the three known orders is ignored, which keeps dateOrder_ within 0 to 2 when it
    // is set here.
    if (ReadLocale(win32::LOCALE_IDATE, text) && text[0] >= '0' && text[0] <= '2')
        dateOrder_ = text[0] - '0';
}

// --- Keys, mouse and screen ---

uint32_t SystemEnvironment::GetDoubleClickTime() { return TbxGetDblTime(); }
int32_t SystemEnvironment::GetProcessRecordValue() { return TbxGetProcessInterval(); }
// The top bit of the 16-bit answer means the key is down, which makes the value negative.
bool SystemEnvironment::IsShiftKeyDown() { return win32::GetAsyncKeyState(win32::VK_SHIFT) < 0; }
bool SystemEnvironment::IsControlKeyDown() { return win32::GetAsyncKeyState(win32::VK_CONTROL) < 0; }
bool SystemEnvironment::IsAltKeyDown() { return win32::GetAsyncKeyState(win32::VK_MENU) < 0; }
// The low bit is the toggle state: whether the lock is on, not whether its key is held.
bool SystemEnvironment::IsCapsLockOn() { return (win32::GetKeyState(win32::VK_CAPITAL) & 1) != 0; }
bool SystemEnvironment::IsNumLockOn() { return (win32::GetKeyState(win32::VK_NUMLOCK) & 1) != 0; }

bool SystemEnvironment::IsMouseButtonDown() {
    // Any non-zero answer counts, including the low bit, which can report a press since the last
    // query even if the button is up again. Both buttons are queried before the results are
    // combined.
    bool right = win32::GetAsyncKeyState(win32::VK_RBUTTON) != 0;
    bool left = win32::GetAsyncKeyState(win32::VK_LBUTTON) != 0;
    return right || left;
}

bool SystemEnvironment::IsLeftButtonPressed() { return win32::GetAsyncKeyState(win32::VK_LBUTTON) != 0; }
bool SystemEnvironment::IsRightButtonPressed() { return win32::GetAsyncKeyState(win32::VK_RBUTTON) != 0; }

bool SystemEnvironment::IsKeyDownInGroup(bool excludingModifiers) {
    // Each pair is an inclusive range of virtual-key codes. The second table is the one used when
    // modifiers count as well.
    static const uint8_t kWithout[][2] = {{3, 3},     {8, 9},   {12, 13}, {19, 19},  {27, 27},
                                          {32, 57},   {65, 90}, {96, 135}, {145, 145}};
    static const uint8_t kWith[][2] = {{3, 3},   {8, 9},    {12, 13},  {16, 20},   {27, 27},
                                       {32, 57}, {65, 93},  {96, 135}, {144, 145}, {160, 165}};
    win32::BYTE state[256];
    // This is the state as of the messages the thread has taken from its queue, unlike the live
    // state that the single-key tests read.
    if (!win32::GetKeyboardState(state)) return false;
    auto any = [&](const uint8_t(*ranges)[2], size_t n) {
        for (size_t i = 0; i < n; ++i)
            for (int key = ranges[i][0]; key <= ranges[i][1]; ++key)
                if (state[key] & 0x80) return true;
        return false;
    };
    return excludingModifiers ? any(kWithout, std::size(kWithout)) : any(kWith, std::size(kWith));
}

int32_t SystemEnvironment::GetMenuBarHeight() { return win32::GetSystemMetrics(win32::SM_CYMENU); }
void GetScreenRect(Rect* rect) {
    // The device's bounds run to the width and height (the right and bottom
    // edges lie outside); without a device record the metrics give them.
    GDHandle screen = TbxGetMainDevice();
    // The fields run top, left, bottom, right, so the height comes before the width. A screen of
    // 1920 by 1080 gives bounds of 1080 and 1920 and an answer of 1079 and 1919, the last pixel
    // inside.
    Rect bounds = screen ? TbxDerefAs<GDevice>(screen)->gdRect
                         : Rect{0, 0, int16_t(win32::GetSystemMetrics(win32::SM_CYSCREEN)),
                                int16_t(win32::GetSystemMetrics(win32::SM_CXSCREEN))};
    *rect = Rect{0, 0, int16_t(bounds.bottom - bounds.top - 1),
                 int16_t(bounds.right - bounds.left - 1)};
}

int32_t GetScreenRight() {
    Rect screen;
    GetScreenRect(&screen);
    return screen.right;
}

int32_t GetScreenBottom() {
    Rect screen;
    GetScreenRect(&screen);
    return screen.bottom;
}

void GetCursorPosition(int32_t* x, int32_t* y) {
    // Zeroed first, so a failed query answers 0, 0.
    win32::POINT point{0, 0};
    win32::GetCursorPos(&point);
    *x = point.x;
    *y = point.y;
}

void SystemEnvironment::Beep() { TbxSysBeep(0); }

namespace {
// The overlap of two rectangles in pixels (0 when they do not meet).
int64_t OverlapArea(const Rect& a, const Rect& b) {
    int64_t width = int64_t(std::min(a.right, b.right)) - std::max(a.left, b.left);
    int64_t height = int64_t(std::min(a.bottom, b.bottom)) - std::max(a.top, b.top);
    // Both sides are tested because two rectangles apart in both directions give two negative
    // numbers, whose product would look like an overlap.
    return width > 0 && height > 0 ? width * height : 0;
}
} // namespace

Handle SystemEnvironment::GetDeviceForRect(const Rect& rect) {
    Handle best = 0;
    int64_t bestArea = 0;
    for (GDHandle device = TbxGetDeviceList(); device; device = TbxGetNextDevice(device)) {
        if (!TbxTestDeviceAttribute(device, screenActive)) continue;
        int64_t area = OverlapArea(TbxDerefAs<GDevice>(device)->gdRect, rect);
        // Strictly greater, so the first device in the list wins a tie and a device that does not
        // touch the rectangle is not chosen. With no overlap at all the main device is answered,
        // whereas GetDeviceForPoint answers 0.
        if (area > bestArea) {
            best = device;
            bestArea = area;
        }
    }
    return best ? best : TbxGetMainDevice();
}

Handle SystemEnvironment::GetDeviceForPoint(Point point) {
    for (GDHandle device = TbxGetDeviceList(); device; device = TbxGetNextDevice(device))
        if (TbxTestDeviceAttribute(device, screenActive) &&
            TbxPtInRect(point, &TbxDerefAs<GDevice>(device)->gdRect))
            return device;
    return 0;
}

void SystemEnvironment::ActivateKeyboardLayout(int32_t) {
    // Keyboard layouts and input-method conversion have no counterpart here.
}

// --- Fonts ---

void SystemEnvironment::BuildFontList() {
    // The scratch array of names serves a single enumeration and is deleted after it; the fonts
    // themselves go to screenFonts_. The last field tells the callback screen (0) from printer
    // (1).
    FontEnumerationContext screen{screenFonts_, new ObjectArray, 0};
    win32::HDC display = win32::CreateICA("DISPLAY", nullptr, nullptr, nullptr);
    win32::EnumFontFamiliesA(display, nullptr, EnumerateFontFamily, win32::LPARAM(&screen));
    win32::DeleteDC(display);
    delete screen.scalableNames;

    win32::PAGESETUPDLGA setup{};
    setup.lStructSize = sizeof setup;
    // With this flag the call shows no dialog and returns the default printer's settings. It
    // requires both handles to be null on entry, which the zeroed record sees to. If the call
    // fails, no printer fonts are added.
    setup.Flags = win32::PSD_RETURNDEFAULT;
    if (win32::PageSetupDlgA(&setup)) {
        auto* names = static_cast<win32::DEVNAMES*>(win32::GlobalLock(setup.hDevNames));
        auto* mode = static_cast<win32::DEVMODEA*>(win32::GlobalLock(setup.hDevMode));
        const char* base = reinterpret_cast<const char*>(names);
        // The names are stored as offsets from the start of the record, in characters, which are
        // single bytes in the ANSI form.
        win32::HDC printer = win32::CreateICA(base + names->wDriverOffset, base + names->wDeviceOffset,
                                              base + names->wOutputOffset, mode);
        FontEnumerationContext context{printerFonts_, new ObjectArray, 1};
        win32::EnumFontFamiliesA(printer, nullptr, EnumerateFontFamily, win32::LPARAM(&context));
        delete context.scalableNames;
        win32::DeleteDC(printer);
        win32::GlobalUnlock(setup.hDevNames);
        win32::GlobalUnlock(setup.hDevMode);
        // The two blocks belong to the caller of PageSetupDlgA. They are freed last, after the
        // device context made from them is gone.
        win32::GlobalFree(setup.hDevNames);
        win32::GlobalFree(setup.hDevMode);
    }
    screenFonts_->Sort(false);
    printerFonts_->Sort(false);
}

int16_t SystemEnvironment::GetFontNumber(StringObject* name) {
    uint8_t text[256];
    // 255 characters and the length byte fill the buffer exactly.
    name->GetPascal(text, 255, kMacKind);
    int16_t number = 0;
    TbxGetFNum(text, &number);
    return number;
}

void SystemEnvironment::GetFontName(int16_t number, StringObject* name) {
    uint8_t text[256] = {0};
    TbxGetFontName(number, text);
    name->SetFromPascal(text);
}

// --- Day and month names ---

void SystemEnvironment::GetDayName(int32_t day, bool abbreviated, StringObject* string) {
    // Emptied first, so a day out of range or a failed query leaves an empty string.
    string->SetEmpty(false);
    if (day < 0 || day > 6) return;
    win32::LCTYPE first = abbreviated ? win32::LOCALE_SABBREVDAYNAME1 : win32::LOCALE_SDAYNAME1;
    char text[16];
    // Windows lists the names from Monday, while day 0 here is Sunday: day 0 takes the seventh
    // name, day 1 the first.
    if (ReadLocale(day == 0 ? first + 6 : first + win32::LCTYPE(day - 1), text)) string->SetFromAnsiText(text);
}

void SystemEnvironment::GetMonthName(int32_t month, bool abbreviated, StringObject* string) {
    string->SetEmpty(false);
    if (month < 1 || month > 12) return;
    win32::LCTYPE first = abbreviated ? win32::LOCALE_SABBREVMONTHNAME1 : win32::LOCALE_SMONTHNAME1;
    char text[16];
    if (ReadLocale(first + win32::LCTYPE(month - 1), text)) string->SetFromAnsiText(text);
}

// --- The file-type table ---

int32_t SystemEnvironment::FindIn(LongArray* array, uint32_t value) {
    // Positions are 1-based, which leaves 0 free to mean not found. The first match wins, so an
    // earlier entry hides a later one with the same value.
    for (int32_t i = 1; i <= array->GetCount(); ++i)
        if (uint32_t(array->GetLong(i)) == value) return i;
    return 0;
}

int32_t SystemEnvironment::CountFileTypes() { return fileTypes_->GetCount(); }

// All four arrays get one element each, so the new entry has the same index in every one. The type
// is not checked for duplicates; the extension is normalized here so that lookups can compare
// plain numbers.
void SystemEnvironment::AddFileType(uint32_t type, uint32_t secondCode, uint32_t extension, bool flag) {
    NormalizeExtension(&extension);
    fileTypes_->AppendLong(int32_t(type), false);
    secondCodes_->AppendLong(int32_t(secondCode), false);
    extensions_->AppendLong(int32_t(extension), false);
    flags_->AppendBoolean(flag, false);
}

void SystemEnvironment::LoadFileTypeMap(int16_t resourceFile) {
    int16_t previous = TbxCurResFile();
    TbxUseResFile(resourceFile);
    constexpr ResType kFileMap = 0x464D4150; // 'FMAP'
    int16_t count = TbxCount1Resources(kFileMap);
    for (int16_t index = 1; index <= count; ++index) {
        Handle map = TbxGet1IndResource(kFileMap, index);
        if (map == 0) continue;
        TbxLockHandle(map);
        const auto* bytes = reinterpret_cast<const uint8_t*>(TbxDeref(map));
        int32_t size = TbxGetHandleSize(map);
        // Entries start at offset 2, so their fields need not be aligned; copying the bytes avoids
        // a misaligned read.
        auto word = [&](int32_t at) {
            uint32_t value;
            std::memcpy(&value, bytes + at, 4);
            return value;
        };
        uint16_t entries = 0;
        if (size >= 2) std::memcpy(&entries, bytes, 2);
        // A 16-bit count is followed by entries of 14 bytes: type, second code, extension, and a
        // flag in the top bit of byte 12. The size test stops at the last whole entry whatever the
        // count says: 30 bytes hold two, as a third would need 44.
        for (int32_t i = 0; i < entries && 2 + (i + 1) * 14 <= size; ++i) {
            int32_t at = 2 + i * 14;
            // The extension arrives as a four-character code, its first
            // character in the high byte; the table keeps it in the low byte.
            uint32_t extension = __builtin_bswap32(word(at + 8));
            AddFileType(word(at), word(at + 4), extension, (bytes[at + 12] & 0x80) != 0);
        }
        TbxUnlockHandle(map);
        TbxReleaseResource(map);
    }
    // Puts back the resource file that was current before the loading.
    TbxUseResFile(previous);
}

uint32_t SystemEnvironment::GetExtensionForType(uint32_t type) {
    // The any-type code has no entry of its own and stands for itself.
    if (type == kAnyFileType) return type;
    int32_t i = FindIn(fileTypes_, type);
    return i ? uint32_t(extensions_->GetLong(i)) : 0;
}

uint32_t SystemEnvironment::GetFileTypeInfo(uint32_t type) {
    if (type == kAnyFileType) return type;
    int32_t i = FindIn(fileTypes_, type);
    return i ? uint32_t(secondCodes_->GetLong(i)) : 0;
}

uint32_t SystemEnvironment::GetFileTypeForExtension(uint32_t extension) {
    // Zero is also what an entry without an extension holds, so searching for it could match such
    // an entry. Other codes must come in normalized form, as ExtensionFromName returns them,
    // because they are compared as they are.
    if (extension == 0) return 0;
    int32_t i = FindIn(extensions_, extension);
    return i ? uint32_t(fileTypes_->GetLong(i)) : 0;
}

bool SystemEnvironment::IsKnownFileType(uint32_t type) {
    return type == kAnyFileType || FindIn(fileTypes_, type) != 0;
}

bool SystemEnvironment::IsFileTypeFlagged(uint32_t type) {
    if (type == kAnyFileType) return false;
    int32_t i = FindIn(fileTypes_, type);
    return i != 0 && flags_->GetBoolean(i);
}

uint32_t SystemEnvironment::FindFileTypeEntry(uint32_t type, bool flag, StringObject* name) {
    constexpr uint32_t kText = 0x54455854; // 'TEXT'
    // For 'TEXT' with a file name, the extension decides. An unknown extension, or an entry whose
    // flag differs, gives back 'TEXT' itself.
    if (type == kText && name != nullptr) {
        uint32_t extension = ExtensionFromName(name);
        int32_t i = extension ? FindIn(extensions_, extension) : 0;
        if (i == 0 || flags_->GetBoolean(i) != flag) return kText;
        return uint32_t(fileTypes_->GetLong(i));
    }
    // Otherwise the type is matched against the second codes, and the first entry with the same
    // flag supplies its own type. 0 means there is none.
    for (int32_t i = 1; i <= secondCodes_->GetCount(); ++i)
        if (uint32_t(secondCodes_->GetLong(i)) == type && flags_->GetBoolean(i) == flag)
            return uint32_t(fileTypes_->GetLong(i));
    return 0;
}

uint32_t SystemEnvironment::NewTypeCode() {
    // Builds a code from the byte 8 and up to three decimal digits above it: 12 gives 0x00323108.
    // The remainder keeps the number to three digits.
    auto codeFor = [](int32_t number) {
        char digits[8];
        std::snprintf(digits, sizeof digits, "%d", int(number % 1000));
        uint32_t code = 8;
        for (int i = 0; i < 3 && digits[i]; ++i) code |= uint32_t(uint8_t(digits[i])) << (8 * (i + 1));
        return code;
    };
    // The number after the entries, unless an entry holds its code already:
    // once an entry before the last is removed, the count comes back to a
    // code still in use, and two entries of one code make the later one
    // unreachable. The next free number is taken then.
    const int32_t first = fileTypes_->GetCount() + 1;
    // A thousand consecutive numbers run through every remainder once, so each possible code is
    // tried.
    for (int32_t n = first; n < first + 1000; ++n) {
        const uint32_t code = codeFor(n);
        // The extensions are searched too, because RegisterFileType stores the new code as the
        // extension as well.
        if (FindIn(fileTypes_, code) == 0 && FindIn(extensions_, code) == 0) return code;
    }
    return codeFor(first);
}

uint32_t SystemEnvironment::RegisterFileType(uint32_t secondCode) {
    uint32_t type = NewTypeCode();
    AddFileType(type, secondCode, type, false);
    return type;
}

uint32_t SystemEnvironment::RegisterExtension(uint32_t extension) {
    uint32_t type = NewTypeCode();
    // The new type doubles as its own second code, so GetFileTypeInfo answers the type itself.
    AddFileType(type, type, extension, false);
    return type;
}

void SystemEnvironment::RemoveFileType(uint32_t type) {
    int32_t i = FindIn(fileTypes_, type);
    if (i == 0) return;
    // The same index goes from all four arrays. Later entries move down by one, so an index found
    // earlier must not be used after a removal.
    fileTypes_->DeleteRange(i, 1);
    secondCodes_->DeleteRange(i, 1);
    extensions_->DeleteRange(i, 1);
    flags_->DeleteRange(i, 1);
}

// --- Dates and times ---

void GetLocalDateTime(LocalDateTime* record) {
    win32::SYSTEMTIME now{};
    win32::GetLocalTime(&now);
    *record = LocalDateTime{int16_t(now.wYear),   int16_t(now.wMonth),  int16_t(now.wDay),
                            int16_t(now.wDayOfWeek), int16_t(now.wHour), int16_t(now.wMinute),
                            int16_t(now.wSecond), int16_t(now.wMilliseconds)};
}

void SetDateTimeValuesToNow(DateValueBase* date, TimeRefValue* time) {
    LocalDateTime now;
    // Date and time come from one reading of the clock, so midnight cannot fall between them.
    GetLocalDateTime(&now);
    date->SetDate(DateTriple{now.day, now.month, now.year}, -1);
    time->SetTime(now.hour * 3600 + now.minute * 60 + now.second, -1);
}

void GetSystemFileTime(uint32_t* high, uint32_t* low) {
    win32::SYSTEMTIME now{};
    win32::GetSystemTime(&now);
    win32::FILETIME time{0, 0};
    // The result counts units of 100 nanoseconds since 1601 in UTC, but moves in steps of a
    // millisecond, as SYSTEMTIME holds nothing finer.
    win32::SystemTimeToFileTime(&now, &time);
    *high = time.dwHighDateTime;
    *low = time.dwLowDateTime;
}

namespace {

// The local zone's offset east of UTC, from the wall clock.
int64_t LocalOffsetSeconds() {
    win32::SYSTEMTIME local{}, utc{};
    win32::GetLocalTime(&local);
    win32::GetSystemTime(&utc);
    auto seconds = [](const win32::SYSTEMTIME& t) {
        // The day number is part of the sum, so the difference is right even when local time and
        // UTC are on different dates.
        return DaysFromDate(t.wDay, t.wMonth, t.wYear) * 86400 + t.wHour * 3600 + t.wMinute * 60 + t.wSecond;
    };
    int64_t offset = seconds(local) - seconds(utc);
    // The two clocks are read one after the other and may be a second apart. Adding half a minute
    // away from zero before the division rounds that off: 3599 and 3601 both give 3600.
    return (offset + (offset >= 0 ? 30 : -30)) / 60 * 60; // whole minutes
}

void ShiftDateTime(DateValueBase* date, TimeRefValue* time, TimeRefValue* offset, int sign) {
    // An offset passed in is used as it is; without one, the machine's current offset applies.
    int64_t shift = offset ? int64_t(offset->GetHours()) * 3600 + offset->GetMinutes() * 60 + offset->GetSeconds()
                           : LocalOffsetSeconds();
    DateTriple day;
    date->GetDate(&day, -1);
    int64_t total = DaysFromDate(day.day, day.month, day.year) * 86400 + time->GetTime(-1) + sign * shift;
    // Rounds down for times before day 0 too, where plain division would round towards zero. A
    // total of -1 gives day -1, which leaves 86399 seconds, so the time of day stays within 0 to
    // 86399.
    int64_t days = total >= 0 ? total / 86400 : -((-total + 86399) / 86400);
    DateTriple result = DateFromDays(days);
    if (result.year < 0) return; // not representable: nothing changes
    date->SetDate(result, -1);
    time->SetTime(int32_t(total - days * 86400), -1);
}

} // namespace

void SetValueToUtcOffset(DataObject* value) { value->SetLong(int32_t(LocalOffsetSeconds()), -1); }
void ConvertToUtc(DateValueBase* date, TimeRefValue* time, TimeRefValue* offset) {
    // Local time is ahead of UTC by the offset, so it is subtracted here and added in
    // ConvertFromUtc. 00:30 at an offset of two hours becomes 22:30 of the day before.
    ShiftDateTime(date, time, offset, -1);
}
void ConvertFromUtc(DateValueBase* date, TimeRefValue* time, TimeRefValue* offset) {
    ShiftDateTime(date, time, offset, 1);
}

DiskFile* GetApplicationFile() {
    char path[4096];
    win32::DWORD n = win32::GetModuleFileNameA(nullptr, path, sizeof path);
    // 0 means the call failed, and a count equal to the buffer size means the path was cut off.
    // Otherwise the caller owns the new file object.
    if (n == 0 || n >= sizeof path) return nullptr;
    return new DiskFile(path, 0, 0);
}
