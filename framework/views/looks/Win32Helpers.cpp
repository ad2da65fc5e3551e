/*
 * Wraps a few Windows services for the framework: it builds a palette, searches the font records,
 * reads and writes window longs, and translates virtual keys. The functions don't depend on one
 * another and keep no state here.
 */
#include "framework/views/looks/Win32Helpers.h"

#include "framework/foundation/FontEnumeration.h"
#include "framework/foundation/StringObject.h"

#include <cstring>
#include <memory>

using namespace win32;

// --- The standard palette ---

namespace {

// Six levels of 51 run from 0 to 255 exactly, and three channels of six levels give 216 entries.
constexpr int kCubeSide = 6;
constexpr int kCubeEntries = kCubeSide * kCubeSide * kCubeSide;
constexpr int kCubeStep = 51;

} // namespace

HPALETTE CreateStandardPalette() {
    // The default palette's own count, so the cube always follows all of it.
    int defaults = 0;
    auto* stock = static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE));
    WORD count = 0;
    // For a palette, GetObjectA writes a WORD with the entry count. If it fails, defaults stays 0
    // and the cube stands alone.
    if (stock && GetObjectA(stock, sizeof count, &count) == int(sizeof count)) defaults = count;
    int total = defaults + kCubeEntries;
    // With 216 cube entries, more than 40 default entries would pass the limit of 256, and the
    // caller gets null.
    if (total > 256) return nullptr;
    // LOGPALETTE declares a single entry, so the size is counted from where the array begins.
    size_t bytes = offsetof(LOGPALETTE, palPalEntry) + sizeof(PALETTEENTRY) * size_t(total);
    // The block lives only for this call, so it goes on every path.
    std::unique_ptr<uint8_t[]> block(new uint8_t[bytes]());
    auto* palette = reinterpret_cast<LOGPALETTE*>(block.get());
    palette->palVersion = 0x300;
    palette->palNumEntries = WORD(total);
    PALETTEENTRY* entries = palette->palPalEntry;
    if (defaults > 0) GetPaletteEntries(stock, 0, UINT(defaults), entries);
    for (int k = 0; k < kCubeEntries; ++k) {
        PALETTEENTRY& e = entries[defaults + k];
        // Entry 100 of the cube has levels 2, 4 and 4, which makes 102, 204, 204.
        e.peRed = BYTE(kCubeStep * (k / (kCubeSide * kCubeSide)));
        e.peGreen = BYTE(kCubeStep * ((k / kCubeSide) % kCubeSide));
        e.peBlue = BYTE(kCubeStep * (k % kCubeSide));
        e.peFlags = 0;
    }
    // CreatePalette copies the entries, so the block can be freed on return.
    return CreatePalette(palette);
}

// --- Font records ---

LOGFONTA* FindFontNameRecord(const char* faceName) {
    if (!faceName) return nullptr;
    UnicodeString255 wanted;
    wanted.SetFromAnsiText(faceName);
    UnicodeString255 face;
    for (int32_t i = 0; i < CountFontRecords(); ++i) {
        LOGFONTA* record = FontRecordAt(i);
        if (!record) continue;
        // The face field may fill its 32 bytes with no terminator (records
        // the graphics port adds cut long names so).
        char name[64] = {};
        // At most 32 bytes go into 64 zeroed ones, so the copy is terminated even when the face
        // field is full.
        std::memcpy(name, record->lfFaceName, strnlen(record->lfFaceName, sizeof record->lfFaceName));
        face.SetFromAnsiText(name);
        // The answer points at the record itself, not at a copy, so a change made through it
        // changes the record.
        if (face.CompareString(&wanted, 0) == 0) return record;
    }
    return nullptr;
}

// --- Window longs ---

int32_t GetWindowId(HWND window) { return int32_t(GetWindowLongA(window, GWL_ID)); }

int32_t SetWindowId(HWND window, int32_t value) { return int32_t(SetWindowLongA(window, GWL_ID, value)); }

LONG_PTR GetWindowUserData(HWND window) { return GetWindowLongA(window, GWL_USERDATA); }

LONG_PTR SetWindowUserData(HWND window, LONG_PTR value) { return SetWindowLongA(window, GWL_USERDATA, value); }

WNDPROC GetWindowProcedure(HWND window) {
    return reinterpret_cast<WNDPROC>(GetWindowLongA(window, GWL_WNDPROC));
}

// The procedure returned may be a handle rather than a plain address, so it should be called
// through CallWindowProc.
WNDPROC SetWindowProcedure(HWND window, WNDPROC procedure) {
    return reinterpret_cast<WNDPROC>(SetWindowLongA(window, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(procedure)));
}

// --- Virtual keys ---

FrameworkKeyCode VirtualKeyToKeyCode(int32_t key) {
    // Virtual keys for digits and capital letters equal their ASCII codes and pass through
    // unchanged.
    if ((key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z')) return FrameworkKeyCode(key);
    // Relies on the keypad codes being consecutive: key 101 becomes kKeyKeypad0 + 5. The function
    // keys below work the same way.
    if (key >= 96 && key <= 105) return FrameworkKeyCode(kKeyKeypad0 + (key - 96));
    if (key >= 112 && key <= 123) return FrameworkKeyCode(kKeyF1 + (key - 112));
    switch (key) {
    case 3: return 156;               // Cancel: F14
    case 8: return kKeyBackspace;
    case 9: return kKeyTab;
    case 12: return kKeyDelete;       // Clear
    case 13: return kKeyReturn;
    // The general code and the left and right codes all give one framework key, so the side is
    // lost.
    case 16: case 160: case 161: return 148; // Shift
    case 17: case 162: case 163: return 146; // Control
    case 19: return 157;              // Pause: F15
    case 27: return kKeyEscape;
    case 32: return kKeySpace;
    case 33: return kKeyPageUp;
    case 34: return kKeyPageDown;
    case 35: return kKeyEnd;
    case 36: return kKeyHome;
    case 37: return kKeyLeftArrow;
    case 38: return kKeyUpArrow;
    case 39: return kKeyRightArrow;
    case 40: return kKeyDownArrow;
    case 42: return kKeyF13;          // Print
    case 43: return kKeyEnter;        // Execute
    case 45: return 151;              // Insert
    case 46: return kKeyDelete;
    case 47: return kKeyHelp;
    case 106: return '*';
    case 107: return '+';
    case 109: return '-';
    case 110: return '.';
    case 111: return '/';
    default: return 0;
    }
}
