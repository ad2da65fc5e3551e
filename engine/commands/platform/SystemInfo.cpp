/*
 * Answers questions about the machine and the Windows it runs on, and looks after the printing
 * option, the print record and page-locked memory. The simple queries call Win32 and narrow the
 * result to the engine's integers or Pascal strings. The version flags are shared state:
 * IsWindows9x fills them on its first call and IsWindowsNT only reads them, so IsWindows9x has to
 * run before anything that depends on NT, the locked memory pair included. That pair is also tied
 * together by the locked size, which the caller carries from allocation to release.
 */
#include "engine/services/platform/SystemInfo.h"

#include "engine/db/Structure.h"
#include "engine/services/EngineGlobals.h"

#include "engine/util/platform/DocumentHelpers.h"
#include "framework/graphics/Colors.h"
#include "engine/services/Printing.h"
#include "platform/toolbox/Dialogs.h"
#include "platform/toolbox/Environment.h"
#include "platform/toolbox/Memory.h"
#include "platform/win32/Input.h"
#include "platform/win32/Kernel.h"
#include "platform/win32/Profile.h"
#include "platform/win32/SystemInfo.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {
// The print record's size.
} // namespace

// A failed query gives an empty name, because the first byte is zeroed before the conversion.
void GetComputerNameText(uint8_t* buffer) {
    char name[256] = {0};
    win32::DWORD size = sizeof name;
    if (!win32::GetComputerNameA(name, &size)) name[0] = 0;
    WindowsTextToPString(name, buffer);
}

void GetUserNameText(uint8_t* buffer) {
    char name[256] = {0};
    win32::DWORD size = sizeof name;
    if (!win32::GetUserNameA(name, &size)) name[0] = 0;
    WindowsTextToPString(name, buffer);
}

// --- Screen, mouse and keyboard ---

int16_t GetMenuBarMetric() { return int16_t(win32::GetSystemMetrics(15)); }

// Adds 1 for the primary button and 2 for the secondary, so both give 3. GetAsyncKeyState reports
// physical buttons whatever the user's settings, so the swap is applied here: with swapped
// buttons, the physical right one alone gives 1.
int16_t GetMouseButtonState() {
    bool swapped = win32::GetSystemMetrics(23) != 0;
    bool left = win32::GetAsyncKeyState(win32::VK_LBUTTON) != 0;
    bool right = win32::GetAsyncKeyState(win32::VK_RBUTTON) != 0;
    int16_t state = 0;
    if (left) state = int16_t(state + (swapped ? 2 : 1));
    if (right) state = int16_t(state + (swapped ? 1 : 2));
    return state;
}

// The low bit is the toggle, so this is 1 while Caps Lock is on, whether or not the key is held.
int16_t GetCapsLockState() { return int16_t(win32::GetKeyState(win32::VK_CAPITAL) & 1); }

int32_t GetProcessorType() {
    win32::SYSTEM_INFO info;
    win32::GetSystemInfo(&info);
    return int32_t(info.dwProcessorType);
}

int16_t GetFullScreenWidth() { return int16_t(win32::GetSystemMetrics(16)); }
int16_t GetFullScreenHeight() { return int16_t(win32::GetSystemMetrics(17)); }

// --- Version flags ---

VersionFlags gVersionFlags{};

// GetVersion leaves the top bit clear on NT and puts the major version in the low byte. For
// 0xC0000004 the top bit is set and the major version is 4, so nt is 0 while version4, windows9x
// and shell32 become 1.
bool IsWindows9x() {
    VersionFlags& f = gVersionFlags;
    if (f.computed) return f.windows9x;
    f.computed = 1;
    win32::DWORD version = win32::GetVersion();
    f.nt = (version & 0x80000000u) == 0;
    int major = int(version & 0xFF);
    f.version4 = major >= 4;
    if (major < 4 || f.nt) {
        f.windows9x = 0;
        if (!f.nt) {
            // Neither NT nor version 4: the early return keeps the common ending below from
            // clearing this flag.
            f.legacy = 1;
            f.shell32 = 0;
            return false;
        }
    } else {
        f.windows9x = 1;
    }
    f.legacy = 0;
    f.shell32 = f.windows9x || f.nt;
    return f.windows9x;
}

// Reads as false until IsWindows9x has run once.
bool IsWindowsNT() { return gVersionFlags.nt; }

// IsWindows9x must stay on the left, since it fills the flag that IsWindowsNT reads.
bool IsLegacyWindows() { return !IsWindows9x() && !IsWindowsNT(); }

// Display contexts are never short here; only legacy systems ran out of them.
bool CanCreateDisplayContexts() { return true; }

// --- System colours ---

SystemColors gSystemColors{};

void ReadSystemColors() {
    SystemColors& c = gSystemColors;
    c.frame = win32::GetSysColor(6);
    c.buttonShadow = win32::GetSysColor(16);
    c.buttonFace = win32::GetSysColor(15);
    c.buttonHighlight = win32::GetSysColor(14);
    c.buttonText = win32::GetSysColor(18);
    c.grayText = win32::GetSysColor(17);
    c.light3D = win32::GetSysColor(20);
    ColorToRGB(c.buttonText, &c.buttonTextRGB);
    ColorToRGB(c.buttonShadow, &c.buttonShadowRGB);
    ColorToRGB(c.light3D, &c.light3DRGB);
    ColorToRGB(c.buttonHighlight, &c.buttonHighlightRGB);
    ColorToRGB(c.buttonFace, &c.buttonFaceRGB);
    ColorToRGB(win32::GetSysColor(13), &c.highlightRGB);
    // Called only to fill version4. Below version 4, infoBackgroundRGB keeps its earlier value.
    IsWindows9x();
    if (gVersionFlags.version4) ColorToRGB(win32::GetSysColor(24), &c.infoBackgroundRGB);
}

void StoreProgramFileName() {
    char path[4096];
    win32::DWORD n = win32::GetModuleFileNameA(nullptr, path, sizeof path);
    // The view is bounded by the returned count, so a path cut off at the buffer's end needs no
    // terminator, and a failed call gives an empty name.
    std::string_view whole(path, std::min<size_t>(n, sizeof path));
    size_t cut = whole.find_last_of("\\/");
    std::string_view name = cut == std::string_view::npos ? whole : whole.substr(cut + 1);
    gShell.applicationName[0] = uint8_t(std::min<size_t>(name.size(), 255));
    std::memcpy(gShell.applicationName + 1, name.data(), gShell.applicationName[0]);
}

// --- Settings and blocks ---

int32_t ReadProfileIntQuietly(const char* section, const char* key, int32_t defaultValue, const char* file) {
    return int32_t(win32::GetPrivateProfileIntA(section, key, defaultValue, file));
}

PrintingMethodState gPrintingMethod;

// Call with true before printing work and with false afterwards. The current fields serve as
// defaults for missing settings, and only method 1 forces clipping on. The toolbox option is
// touched only on legacy systems, and optionChanged makes sure the closing call restores it once
// and only if it was set.
void SetupPrintingMethod(bool starting) {
    PrintingMethodState& s = gPrintingMethod;
    constexpr int16_t kPrintOption = 155;
    if (starting) {
        s.clipping = ReadProfileIntQuietly("PRINTING", "Clipping", s.clipping, "VIDUDOV.INI");
        s.method = ReadProfileIntQuietly("PRINTING", "Method", s.method, "VIDUDOV.INI");
        s.optionChanged = false;
        if (s.method != 1) return;
        s.clipping = 1;
        if (IsWindows9x() || IsWindowsNT()) return;
        s.optionChanged = true;
        s.keptOption = TbxSetOption(1, kPrintOption, 1);
        return;
    }
    if (s.method == 1 && s.optionChanged) {
        TbxSetOption(1, kPrintOption, s.keptOption);
        s.optionChanged = false;
    }
}

uint32_t GetPageSize() {
    static uint32_t size = 0;
    if (!size) {
        win32::SYSTEM_INFO info;
        win32::GetSystemInfo(&info);
        size = info.dwPageSize;
    }
    return size;
}

// The handle is a reference to the global one, so a new handle is stored there directly. A null
// record only releases the old data; otherwise record must point to kPrintRecordSize readable
// bytes.
void SetPrintRecordData(const void* record) {
    Handle& handle = GlobalPrintRecord();
    TbxReleasePrintRecordData(handle);
    if (!record) return;
    if (!handle) handle = TbxNewHandleClear(kPrintRecordSize);
    else if (TbxGetHandleSize(handle) < kPrintRecordSize) TbxSetHandleSize(handle, kPrintRecordSize);
    // Checked again because creating or growing the handle may have failed.
    if (handle && TbxGetHandleSize(handle) >= kPrintRecordSize) std::memcpy(TbxDeref(handle), record, kPrintRecordSize);
}

void* AllocateLockedMemory(int32_t size, int32_t* lockedSize) {
    *lockedSize = 0;
    if (!IsWindowsNT() || size < 0) return nullptr;
    uint32_t page = GetPageSize();
    // Rounds up to whole pages: with 4096-byte pages, 5000 becomes (5000 + 4095) / 4096 = 2 pages,
    // or 8192 bytes.
    size_t rounded = (size_t(size) + page - 1) / page * page;
    if (rounded > size_t(INT32_MAX)) return nullptr;
    void* block = win32::VirtualAlloc(nullptr, rounded, win32::MEM_RESERVE | win32::MEM_COMMIT, win32::PAGE_READWRITE);
    if (!block) return nullptr;
    win32::SIZE_T minimum = 0, maximum = 0;
    win32::HANDLE process = win32::GetCurrentProcess();
    if (!win32::GetProcessWorkingSetSize(process, &minimum, &maximum)) return block;
    // VirtualLock is limited by the minimum working set, so the limits are raised first. A failure
    // from here on still returns a usable block, with lockedSize left at 0.
    if (!win32::SetProcessWorkingSetSize(process, minimum + rounded, maximum + rounded)) return block;
    if (win32::VirtualLock(block, rounded))
        *lockedSize = int32_t(rounded);
    else // the block works unlocked: the working set gets back what it lent
        win32::SetProcessWorkingSetSize(process, minimum, maximum);
    return block;
}

// Pass the lockedSize that AllocateLockedMemory reported: 0 means the working set was not left
// enlarged, so it is not reduced here.
void FreeLockedMemory(void* address, int32_t size, int32_t lockedSize) {
    if (!IsWindowsNT() || !address) return;
    win32::VirtualUnlock(address, size_t(std::max(size, 0)));
    if (win32::VirtualFree(address, size_t(std::max(size, 0)), win32::MEM_DECOMMIT))
        win32::VirtualFree(address, 0, win32::MEM_RELEASE);
    win32::SIZE_T minimum = 0, maximum = 0;
    win32::HANDLE process = win32::GetCurrentProcess();
    if (lockedSize > 0 && win32::GetProcessWorkingSetSize(process, &minimum, &maximum))
        win32::SetProcessWorkingSetSize(process, minimum - std::min<win32::SIZE_T>(minimum, size_t(lockedSize)),
                                        maximum - std::min<win32::SIZE_T>(maximum, size_t(lockedSize)));
}

void* NewBlock(int32_t size) { return TbxNewPtr(size); }

void DisposeBlock(void* block) {
    if (block) TbxDisposePtr(static_cast<Ptr>(block));
}
