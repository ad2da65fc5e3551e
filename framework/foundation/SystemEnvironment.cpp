#include "framework/foundation/SystemEnvironment.h"

#include "framework/foundation/Collation.h"
#include "framework/foundation/DateValue.h"
#include "framework/foundation/FoundationGlobals.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Random.h"
#include "platform/toolbox/Resources.h"

#include <cstdlib>
#include <ctime>

SystemEnvironment* GetSystemEnvironment() { return GetFoundationGlobals().systemEnvironment; }

SystemEnvironment* InitSystemEnvironment() {
    FoundationGlobals& globals = GetFoundationGlobals();
    if (globals.systemEnvironment == nullptr) globals.systemEnvironment = new SystemEnvironment;
    return globals.systemEnvironment;
}

void DisposeSystemEnvironment() {
    FoundationGlobals& globals = GetFoundationGlobals();
    delete globals.systemEnvironment;
    globals.systemEnvironment = nullptr;
}

// --- Clock, clicks, random numbers ---

// Ticks from the 64-bit clock, so the count never jumps; it wraps only at 32
// bits, which callers handle by comparing differences.
uint32_t SystemEnvironment::GetTicks() { return uint32_t(ClockTicks()); }

int32_t SystemEnvironment::CountClicks(const ClickEvent& event) {
    if (!event.isClick) return 0;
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
    int64_t r = TbxRandom();
    return int32_t(low + (high - low) * (r + 32768) / 65536);
}

// --- Boolean texts ---

void SystemEnvironment::GetBooleanText(StringObject* string, bool value) {
    uint8_t text[256] = {0};
    if (applicationResourceFile_ >= 0) {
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
    int32_t first = length - 5 < 1 ? 1 : length - 5;
    for (int32_t position = first; position <= length - 1; ++position) {
        if (name->GetCharAt(position) != u'.') continue;
        AnsiString15 extension;
        extension.CopyFrom(name);
        extension.Substring(position + 1, 4);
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
    for (int i = 3; i >= 0 && (bytes[i] == ' ' || bytes[i] == 0); --i) bytes[i] = 0;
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
    LocalDateTime now;
    GetLocalDateTime(&now);
    // Days before each month of a common year.
    static const int32_t kMonthOffsets[12] = {0,   31,  59,  90,  120, 151,
                                              181, 212, 243, 273, 304, 334};
    int64_t year = now.year;
    int64_t days = (year - 1970) * 365 + (year - 1969) / 4;
    int32_t month = now.month < 1 ? 1 : now.month > 12 ? 12 : now.month;
    days += kMonthOffsets[month - 1];
    if (month > 2 && year % 4 == 0) ++days;
    days += now.day - 1;
    return days * 86400 + now.hour * 3600 + now.minute * 60 + now.second;
}

// --- Pending the platform calls (replaced below when they exist) ---

SystemEnvironment::SystemEnvironment()
    : fileTypes_(nullptr), secondCodes_(nullptr), extensions_(nullptr), flags_(nullptr),
      screenFonts_(nullptr), printerFonts_(nullptr), lastClickTicks_(GetTicks()) {
    osVersionClass_ = 6;
    amDesignator_.SetFromAnsiText(" AM");
    pmDesignator_.SetFromAnsiText(" PM");
}

SystemEnvironment::~SystemEnvironment() = default;

uint32_t SystemEnvironment::GetDoubleClickTime() { return 30; }

void GetLocalDateTime(LocalDateTime* record) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    *record = LocalDateTime{int16_t(local.tm_year + 1900), int16_t(local.tm_mon + 1),
                            int16_t(local.tm_mday),        int16_t(local.tm_wday),
                            int16_t(local.tm_hour),        int16_t(local.tm_min),
                            int16_t(local.tm_sec),         0};
}
