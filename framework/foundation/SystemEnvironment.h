// The system environment: the framework's one view of the machine and the
// user's settings (Windows version class, clock, keys and mouse, screens,
// locale separators and names, font families, and the table that maps
// four-character file types to file extensions).
//
// One object exists per process, made at framework start-up and reached
// through GetSystemEnvironment (FoundationGlobals holds it).
//
// The file-type table is four parallel arrays indexed together: file types,
// second codes, normalised extension codes and flags. An extension code holds
// up to four characters of an extension, the first in the lowest byte,
// without a leading "." and without trailing spaces (they become zero bytes),
// in upper case. The type "????" stands for any type and is answered
// unchanged by the lookups.
//
// Ticks are sixtieths of a second as an unsigned 32-bit count: it wraps, so
// callers compare two tick counts by their difference (b - a), never by order.
#pragma once

#include "framework/foundation/RootObject.h"
#include "framework/foundation/StringObject.h"

#include <cstdint>

class BitArray;
class DataObject;
class DateValueBase;
class DiskFile;
class FileDialog;
class FolderSpec;
class LongArray;
class ObjectArray;
class ResourceFile;
class TimeRefValue;

// The local date and time, each a 16-bit number, in this order.
struct LocalDateTime {
    int16_t year;
    int16_t month;
    int16_t day;
    int16_t dayOfWeek;
    int16_t hour;
    int16_t minute;
    int16_t second;
    int16_t millisecond;
};

// The type that stands for any file type.
constexpr uint32_t kAnyFileType = 0x3F3F3F3F; // '????'

// What CountClicks needs of a mouse event: whether it is a click, where (in
// global coordinates) and when (ticks).
struct ClickEvent {
    bool isClick;
    int32_t x;
    int32_t y;
    uint32_t ticks;
};

class KeyBinding;
class Shape;
class WindowView;
struct TbxMainWindowRecord;

class SystemEnvironment : public RootObject {
public:
    SystemEnvironment();
    ~SystemEnvironment() override;

    // --- Start-up ---
    // Appends every 'FMAP' resource of the resource file (a toolbox file
    // reference) to the file-type table. The file is read with the
    // framework's resource byte-order conversion installed, so the 16-bit
    // count and each 14-byte entry's type, second code and extension (a
    // four-character code, space-padded) arrive in host order; the flag is
    // bit 7 of the entry's byte 12.
    void LoadFileTypeMap(int16_t resourceFile);
    // Lists the font families of the screen and of the default printer.
    void BuildFontList();
    void ReadLocaleSettings();

    // --- Queries ---
    int32_t GetOSVersionClass() const { return osVersionClass_; }
    uint32_t GetTicks();
    int32_t GetHoverDelay() { return 30; }
    uint32_t GetDoubleClickTime();
    int32_t GetProcessRecordValue();
    bool IsShiftKeyDown();
    bool IsControlKeyDown();
    bool IsAltKeyDown();
    bool IsCapsLockOn();
    bool IsNumLockOn();
    bool IsMouseButtonDown();
    bool IsLeftButtonPressed();
    bool IsRightButtonPressed();
    // Whether any key of the group is down; excludingModifiers leaves the
    // shift, control, alt, windows and num-lock keys out.
    bool IsKeyDownInGroup(bool excludingModifiers);
    int32_t GetMenuBarHeight();
    // 1, 2, 3 ... for a click, its number within a run of double clicks; 0
    // (and nothing changes) for an event that is not a click.
    int32_t CountClicks(const ClickEvent& event);
    void GetLastClickPosition(int32_t* x, int32_t* y) const {
        *x = lastClickX_;
        *y = lastClickY_;
    }
    bool HasQuickTime() const { return hasQuickTime_ != 0; }
    ObjectArray* GetFontList(bool screen) { return screen ? screenFonts_ : printerFonts_; }
    int16_t GetFontNumber(StringObject* name);
    void GetFontName(int16_t number, StringObject* name);
    // The text for true or false, from the application's resource file.
    void GetBooleanText(StringObject* string, bool value);
    // The resource file GetBooleanText reads (-1: none yet, "True"/"False").
    void SetApplicationResourceFile(int16_t resourceFile) { applicationResourceFile_ = resourceFile; }
    int32_t GetFirstDayOfWeek() const { return firstDayOfWeek_; }
    // Day 0 Sunday ... 6 Saturday; any other day empties the string.
    void GetDayName(int32_t day, bool abbreviated, StringObject* string);
    // Month 1..12; any other month empties the string.
    void GetMonthName(int32_t month, bool abbreviated, StringObject* string);
    // A number from a to b - 1 (the bounds in either order; a when equal).
    int32_t RandomBetween(int32_t a, int32_t b);

    // --- Locale ---
    char16_t GetDecimalSeparator() const { return decimalSeparator_; }
    char16_t GetThousandsSeparator() const { return thousandsSeparator_; }
    char16_t GetDateSeparator() const { return dateSeparator_; }
    char16_t GetTimeSeparator() const { return timeSeparator_; }
    StringObject* GetAMDesignator() { return &amDesignator_; }
    StringObject* GetPMDesignator() { return &pmDesignator_; }
    bool Uses12HourClock() const { return twelveHourClock_ != 0; }
    // 0 month-day-year, 1 day-month-year, 2 year-month-day (3-5 the other orders).
    int32_t GetDateOrder() const { return dateOrder_; }
    // The century two-digit years are read in: 0 when unset (today's century).
    int32_t GetCenturyValue() const { return centuryValue_; }
    void SetCenturyValue(int32_t value) { centuryValue_ = value; }

    // The active graphics device whose bounds overlap the rectangle most; the
    // main device when none overlaps it.
    Handle GetDeviceForRect(const Rect& rect);
    // The first active device whose bounds hold the point, or 0.
    Handle GetDeviceForPoint(Point point);

    // --- Actions ---
    void Beep();
    // The main window: the window of the library's main-window record, else
    // the top-level ancestor of the foreground window (null when there is
    // none).
    void* GetMainWindow();
    // The main window's client rectangle in screen coordinates (the screen
    // without a main window).
    void GetMainClientRect(Shape* rect);
    // Where a new window of the view goes: the main client area less the
    // view's frame insets and a margin of 5, below the menu bar.
    void GetNewWindowRect(WindowView* view, Shape* rect);
    // A pending key-down taken as a new binding (the caller deletes it);
    // with plainOnly, only one without modifiers. Null when none.
    KeyBinding* TakeKeyDown(bool plainOnly);
    // The instance whose resources the dialogs' templates come from. With no
    // window record this is the program's own instance, which stands for the
    // engine's resource file (win32::SetProgramResourceFile).
    void* GetAppInstance();
    // The colour picker (colour in/out, red in the low byte): true only when
    // a colour other than the given one was chosen.
    bool ChooseColor(uint32_t* colour);
    // Keeps the item list of the folder chosen last, freeing the previous one.
    void SetLastFolderItem(void* item);
    // The folder chooser: a new FolderSpec, or null when cancelled or when
    // the chosen item has no path.
    FolderSpec* ChooseFolder(StringObject* prompt);
    void ActivateKeyboardLayout(int32_t layoutId);

    // --- Standard file dialogs (FileDialog.h) ---
    // Run a prepared dialog: a new DiskFile, or null when cancelled, when the
    // extra button closed it, when the chosen filter index names no filter
    // (save), or when another file dialog is running (one runs at a time).
    // The dialog's selection becomes the filter chosen. The suggested file
    // gives the save dialog its folder and name.
    DiskFile* RunOpenFileDialog(FileDialog* dialog);
    DiskFile* RunSaveFileDialog(FileDialog* dialog, DiskFile* suggested);
    // The dialog of the 'FGET' / 'FPUT' resource (by id, or by the id its
    // name has) run at once; *typeIndex gets the filter chosen.
    DiskFile* AskFileToOpen(ResourceFile* file, int16_t id, int32_t* typeIndex);
    DiskFile* AskFileToOpenNamed(ResourceFile* file, StringObject* name, int32_t* typeIndex);
    DiskFile* AskFileToSave(DiskFile* suggested, ResourceFile* file, int16_t id, int32_t* typeIndex);
    DiskFile* AskFileToSaveNamed(DiskFile* suggested, ResourceFile* file, StringObject* name,
                                 int32_t* typeIndex);

    // --- File-type table ---
    uint32_t GetExtensionForType(uint32_t type);
    uint32_t GetFileTypeInfo(uint32_t type);
    uint32_t GetFileTypeForExtension(uint32_t extension);
    bool IsKnownFileType(uint32_t type);
    bool IsFileTypeFlagged(uint32_t type);
    uint32_t FindFileTypeEntry(uint32_t type, bool flag, StringObject* name);
    uint32_t ExtensionFromName(StringObject* name);
    static void NormalizeExtension(uint32_t* code);
    uint32_t RegisterFileType(uint32_t secondCode);
    uint32_t RegisterExtension(uint32_t extension);
    void RemoveFileType(uint32_t type);
    // Appends one entry (LoadFileTypeMap's step, and tests).
    void AddFileType(uint32_t type, uint32_t secondCode, uint32_t extension, bool flag);
    int32_t CountFileTypes();

private:
    // The index (1-based) of the first element of the array equal to value, or 0.
    static int32_t FindIn(LongArray* array, uint32_t value);
    uint32_t NewTypeCode();

    // The library's main-window record, asked at construction (again while
    // the library has none).
    TbxMainWindowRecord* mainWindowRecord_ = nullptr;
    LongArray* fileTypes_;
    LongArray* secondCodes_;
    LongArray* extensions_;
    BitArray* flags_;
    ObjectArray* screenFonts_;
    ObjectArray* printerFonts_;
    int32_t lastClickX_ = -32000;
    int32_t lastClickY_ = -32000;
    uint32_t lastClickTicks_;
    int32_t clickCount_ = 0; // the running count minus 1
    int32_t osVersionClass_ = 0;
    char16_t decimalSeparator_ = u'.';
    char16_t thousandsSeparator_ = u',';
    char16_t dateSeparator_ = u'/';
    char16_t timeSeparator_ = u':';
    UnicodeString8 amDesignator_;
    UnicodeString8 pmDesignator_;
    int32_t firstDayOfWeek_ = 0;
    uint8_t twelveHourClock_ = 1;
    int32_t dateOrder_ = 0;
    int32_t centuryValue_ = 0;
    uint8_t hasQuickTime_ = 0;
    int16_t applicationResourceFile_ = -1;
    void* lastFolderItem_ = nullptr;
    uint32_t customColors_[16] = {};
};

// The framework's one system environment (null before start-up).
SystemEnvironment* GetSystemEnvironment();
// Makes the one environment (start-up, tests); DisposeSystemEnvironment
// destroys it.
SystemEnvironment* InitSystemEnvironment();
void DisposeSystemEnvironment();

void GetLocalDateTime(LocalDateTime* record);
// Seconds from 1970-01-01 00:00 to the local date and time read as UTC.
int64_t GetLocalTimeSeconds();
void SetDateTimeValuesToNow(DateValueBase* date, TimeRefValue* time);
// The current UTC time as a Windows file time (100 ns since 1601).
void GetSystemFileTime(uint32_t* high, uint32_t* low);
// The local zone's offset east of UTC in seconds, through SetLong.
void SetValueToUtcOffset(DataObject* value);
// Shift the date and time by the offset value (hours, minutes, seconds of
// a time value; the local offset when null).
void ConvertToUtc(DateValueBase* date, TimeRefValue* time, TimeRefValue* offset);
void ConvertFromUtc(DateValueBase* date, TimeRefValue* time, TimeRefValue* offset);
// The screen's bounds as a rectangle: 0, 0 to width - 1, height - 1, from
// the one screen device (the main device) the platform has; GetScreenRight
// and GetScreenBottom give its right and bottom.
void GetScreenRect(Rect* rect);
int32_t GetScreenRight();
int32_t GetScreenBottom();
void GetCursorPosition(int32_t* x, int32_t* y);
// Character classes of a Macintosh-set byte (0 printable, 1 word characters,
// 2 word characters without digits, 3 ASCII identifier characters, 4 the
// same without digits, 5 digits).
bool IsCharOfClass(uint8_t ch, int32_t characterClass);
// A new DiskFile for the program's own file, or null.
DiskFile* GetApplicationFile();
