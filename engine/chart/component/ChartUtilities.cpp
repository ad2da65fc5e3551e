/*
 * Holds the shared helpers of the chart component: handle editing, bit and colour conversion,
 * counted strings, number text, screens, icons, bitmaps, the clipboard and current attributes.
 * Most are independent and work on what the caller passes. The colour, number and offscreen
 * helpers also read the shared state behind ChartState, which ReadMachineFacts and then
 * ReadComponentSettings fill at start-up. Attribute getters ask the selection first and fall back
 * to the area's settings. ReleaseChartAreasAtShutdown empties the area list and the tool
 * prototypes at the end.
 */
#include "engine/chart/component/ChartUtilities.h"

#include "engine/chart/component/AreaContent.h"
#include "engine/chart/component/ChartErrors.h"
#include "engine/chart/component/ChartGlobals.h"
#include "engine/chart/component/ChartHandles.h"
#include "engine/chart/drawing/Units.h"
#include "engine/chart/objects/Attributes.h"
#include "engine/chart/objects/DrawingObjects.h"
#include "platform/toolbox/ColorIcons.h"
#include "platform/toolbox/Colors.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/International.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Numerics.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Scrap.h"
#include "platform/toolbox/Windows.h"
#include "platform/toolbox/Worlds.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The eight basic colours of a black-and-white port as the component draws
// them.
struct BasicColor {
    // The value TbxForeColor takes for this colour; it is also the key BasicColorRGB searches by.
    int32_t constant;
    // The component's own shade, which need not equal the toolbox's shade for the same constant.
    // That is why GetForeColorRGB and SetForeColorRGB translate through this table instead of
    // comparing with the port directly.
    RGBColor rgb;
};
constexpr BasicColor kBasicColors[] = {
    {33, {0x0000, 0x0000, 0x0000}},  {30, {0xFFFF, 0xFFFF, 0xFFFF}},  {69, {0xFC00, 0xF37D, 0x052F}},
    {137, {0xF2D7, 0x0856, 0x84EC}}, {205, {0xDD6B, 0x08C2, 0x06A2}}, {273, {0x0241, 0xAB54, 0xEAFF}},
    {341, {0x0000, 0x8000, 0x11B0}}, {409, {0x0000, 0x0000, 0xD400}},
};

bool SameColor(const RGBColor& a, const RGBColor& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// Before the shared state exists the answer is colour, so drawing helpers can be called without
// it.
bool ColorMode() {
    const ChartGlobals* chart = ChartState();
    return !chart || chart->colorMode;
}

// Falls back to a full stop while there is no shared state or its separator is still zero.
uint8_t DecimalSeparator() {
    const ChartGlobals* chart = ChartState();
    return chart && chart->decimalPoint ? uint8_t(chart->decimalPoint) : uint8_t('.');
}

constexpr Pattern kGrayPattern{{0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA}};
constexpr Pattern kLightGrayPattern{{0xDD, 0x77, 0xDD, 0x77, 0xDD, 0x77, 0xDD, 0x77}};

// The key number splits into a byte index and a bit counted from the top of that byte: key 58 is
// byte 58 >> 3 = 7, mask 0x80 >> 2 = 0x20. The key must be below 128 to stay inside the 16 bytes.
bool KeyDown(const uint8_t keys[16], int key) { return (keys[key >> 3] & (0x80 >> (key & 7))) != 0; }
enum : int { kCommandKeyBit = 55, kShiftKeyBit = 56, kOptionKeyBit = 58, kControlKeyBit = 59 };
// One key of the key map, read afresh.
bool KeyMapDown(int key) {
    uint8_t keys[16];
    TbxGetKeys(keys);
    return KeyDown(keys, key);
}

// The screen's pixel depth: every device here is the 32-bit screen.
int16_t DeviceDepth(GDHandle device) { return device ? int16_t(32) : int16_t(0); }

// Reads a resource of this type and id into out (at most room bytes) and
// lets it go; the bytes read, -1 when there is none.
int32_t ReadResourceBytes(FourCharCode type, int16_t id, void* out, int32_t room) {
    Handle h = TbxGetResource(type, id);
    if (!h) return -1;
    // A resource longer than the room is cut, and a shorter one leaves the tail of out untouched,
    // so callers either clear their buffer first or compare the returned count with what they
    // need.
    const int32_t n = std::min(room, TbxGetHandleSize(h));
    if (n > 0) std::memcpy(out, TbxDeref(h), size_t(n));
    TbxReleaseResource(h);
    return n;
}

// Copies the world's pixels row by row into the bitmap's block, reading each source pixel as 32
// bits. The world must cover the bitmap's bounds, because width and height come from the bitmap
// alone.
void CopyWorldIntoBitmap(GWorldPtr world, CachedBitmap* bitmap) {
    PixMapHandle pm = TbxGetGWorldPixMap(world);
    const PixMap* map = pm ? TbxDerefAs<PixMap>(pm) : nullptr;
    if (!map || !map->baseAddr) return;
    // The top two bits of a pixel map's rowBytes are flags, so they are masked off to get the true
    // distance between rows.
    const int32_t stride = map->rowBytes & 0x3FFF;
    const int32_t width = bitmap->bounds.right - bitmap->bounds.left;
    const int32_t height = bitmap->bounds.bottom - bitmap->bounds.top;
    uint8_t* out = TbxDeref(bitmap->pixels);
    for (int32_t y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(map->baseAddr + y * stride);
        uint8_t* line = out + y * bitmap->rowBytes;
        // In a 1-bit bitmap each pixel that is not pure white becomes ink, the leftmost pixel
        // being the top bit of its byte. Bits are only set here, so ink already in the bitmap
        // stays. The mask 0xFFFFFF leaves the pixel's top byte out of the test.
        if (bitmap->depth == 1) {
            for (int32_t x = 0; x < width; ++x)
                if ((row[x] & 0xFFFFFF) != 0xFFFFFF) line[x >> 3] |= uint8_t(0x80 >> (x & 7));
        } else {
            // The copy is limited to the bitmap's own row length, so a row narrower than width * 4
            // bytes is not overrun.
            std::memcpy(line, row, size_t(std::min<int32_t>(width * 4, bitmap->rowBytes)));
        }
    }
}

} // namespace

// --- Handles and bytes ---

OSErr SetChartHandleSizeZeroed(Handle h, int32_t size) {
    // An invalid handle counts as nothing to do and gives noErr, unlike SetChartHandleSize, which
    // reports it.
    if (!IsValidHandle(h)) return noErr;
    const int32_t old = TbxGetHandleSize(h);
    if (old == size) return noErr;
    OSErr err = SetChartHandleSize(h, size);
    // Only the grown part is cleared: going from 10 to 16 bytes zeroes bytes 10 to 15. The address
    // is taken after the resize because the block may have moved.
    if (err == noErr && size > old) std::memset(TbxDeref(h) + old, 0, size_t(size - old));
    return err;
}

// Gives the caller a separate, locked copy of the block. An invalid handle is not an error: its
// value is passed through unchanged, so an empty handle field clones to an empty one. When
// duplication fails the copy is set to 0, so that it cannot be mistaken for a second owner of the
// source's block.
OSErr CloneChartHandle(Handle h, Handle* copy) {
    *copy = h;
    if (!IsValidHandle(h)) return noErr;
    OSErr err = DuplicateChartHandle(copy);
    if (err != noErr) {
        *copy = 0;
        return err;
    }
    TbxLockHandle(*copy);
    return noErr;
}

// Removes bytes by closing the gap first and shrinking afterwards; the other order would cut off
// the tail before it was moved. A count that runs past the end is shortened: offset 6, count 10 in
// an 8-byte block removes 2 bytes. An offset outside the block leaves it alone.
void DeleteHandleBytes(int32_t offset, int32_t count, Handle h) {
    if (count < 1 || !IsValidHandle(h)) return;
    const int32_t size = TbxGetHandleSize(h);
    if (offset < 0 || offset >= size) return;
    count = std::min(count, size - offset);
    uint8_t* p = TbxDeref(h);
    std::memmove(p + offset, p + offset + count, size_t(size - offset - count));
    SetChartHandleSize(h, size - count);
}

// Opens a gap by growing the block first and then moving the tail up. An offset equal to the size
// is allowed and appends. The gap is not cleared, so the caller has to fill it; on a failed resize
// nothing has been moved.
OSErr InsertHandleBytes(int32_t offset, int32_t count, Handle h) {
    if (count < 1 || !IsValidHandle(h)) return noErr;
    const int32_t size = TbxGetHandleSize(h);
    if (offset < 0 || offset > size) return paramErr;
    OSErr err = SetChartHandleSize(h, size + count);
    if (err != noErr) return err;
    uint8_t* p = TbxDeref(h);
    // The address is fetched again after the resize, and memmove is needed because the old and new
    // places of the tail can overlap.
    std::memmove(p + offset + count, p + offset, size_t(size - offset));
    return noErr;
}

void ClearBytes(void* p, int32_t n) {
    if (p && n > 0) std::memset(p, 0, size_t(n));
}

// With n at 0 or below the ranges count as equal and neither pointer is read.
bool ChartBytesEqual(const void* a, const void* b, int32_t n) {
    return n <= 0 || std::memcmp(a, b, size_t(n)) == 0;
}

// Clearing the caller's variable makes a second call on it harmless.
void DisposeChartPtrAndClear(Ptr* variable) {
    if (!variable || !*variable) return;
    TbxDisposePtr(*variable);
    *variable = nullptr;
}

// Here the memory manager's test alone decides: unlike DisposeChartHandle, this makes no
// distinction for resource handles and does not require the block to be present.
void CheckChartHandle(Handle h) {
    if (TbxIsValidHandle(h)) TbxDisposeHandle(h);
}

// --- Bits ---

bool TestBit16(int16_t value, int16_t n) { return n >= 0 && n < 16 && ((uint16_t(value) >> n) & 1); }
// Bit 0 is the lowest. Here and in the long versions below, a bit number out of range reads as
// clear and writes nothing, and the unsigned casts keep the sign bit from disturbing the shifts.
void SetBit16(int16_t* word, int16_t n) {
    if (n >= 0 && n < 16) *word = int16_t(uint16_t(*word) | (1u << n));
}
bool TestBitInLong(int32_t value, int16_t n) { return n >= 0 && n < 32 && ((uint32_t(value) >> n) & 1); }
void SetBitInLong(int32_t* word, int16_t n) {
    if (n >= 0 && n < 32) *word = int32_t(uint32_t(*word) | (1u << n));
}
void ClearBitInLong(int32_t* word, int16_t n) {
    if (n >= 0 && n < 32) *word = int32_t(uint32_t(*word) & ~(1u << n));
}

// --- Colours ---

void UnpackRGB(uint32_t packed, RGBColor* color) {
    color->red = uint16_t((packed >> 24 & 0xFF) * 257);
    color->green = uint16_t((packed >> 16 & 0xFF) * 257);
    color->blue = uint16_t((packed >> 8 & 0xFF) * 257);
}

// Keeps the high byte of each component and leaves the lowest byte zero. Unpacking and packing
// again returns the same three bytes, but a 16-bit colour loses its low halves.
uint32_t PackRGB(const RGBColor* color) {
    return uint32_t(color->red >> 8) << 24 | uint32_t(color->green >> 8) << 16 | uint32_t(color->blue >> 8) << 8;
}

// An unknown constant gives black and false, so a caller that ignores the result, as
// PaletteIndexToPackedRGB does, still has a defined colour.
bool BasicColorRGB(int32_t basicColor, RGBColor* color) {
    for (const BasicColor& c : kBasicColors)
        if (c.constant == basicColor) {
            *color = c.rgb;
            return true;
        }
    *color = RGBColor{0, 0, 0};
    return false;
}

// In colour mode this is the port's colour as it stands. In black and white the port holds the
// toolbox's shade of a basic colour, so that shade is looked up and the component's own one is
// returned; no match gives black.
void GetForeColorRGB(RGBColor* color) {
    RGBColor port;
    TbxGetForeColor(&port);
    if (ColorMode()) {
        *color = port;
        return;
    }
    // The basic colour the port was given, by the toolbox's values.
    for (const BasicColor& c : kBasicColors) {
        RGBColor toolbox;
        if (ClassicColorRGB(c.constant, &toolbox) && SameColor(toolbox, port)) {
            *color = c.rgb;
            return;
        }
    }
    *color = RGBColor{0, 0, 0};
}

void GetForeColorPacked(uint32_t* packed) {
    RGBColor color;
    GetForeColorRGB(&color);
    *packed = PackRGB(&color);
}

// In black and white the colour must equal a table entry exactly in all three 16-bit components,
// or black is set. A table shade that went through PackRGB can therefore miss its entry: 0x052F
// comes back as 0x0505.
void SetForeColorRGB(const RGBColor* color) {
    if (ColorMode()) {
        TbxRGBForeColor(color);
        return;
    }
    for (const BasicColor& c : kBasicColors)
        if (SameColor(c.rgb, *color)) {
            TbxForeColor(c.constant);
            return;
        }
    TbxForeColor(kBlackColor);
}

void SetChartForeColor(uint32_t packed) {
    RGBColor color;
    UnpackRGB(packed, &color);
    SetForeColorRGB(&color);
}

void SetChartForeBlack() {
    if (ColorMode()) {
        const RGBColor black{0, 0, 0};
        TbxRGBForeColor(&black);
    } else {
        TbxForeColor(kBlackColor);
    }
}

uint32_t PaletteIndexToPackedRGB(int32_t basicColor) {
    RGBColor color;
    BasicColorRGB(basicColor, &color);
    return PackRGB(&color);
}

// --- Patterns and pens ---

void MakeBlackPattern(Pattern* pattern) { std::memset(pattern->pat, 0xFF, 8); }
void SetPenPatternBlack() {
    Pattern black;
    MakeBlackPattern(&black);
    TbxPenPat(&black);
}
void SetPenPatternGray() { TbxPenPat(&kGrayPattern); }
void SetPenPatternLightGray() { TbxPenPat(&kLightGrayPattern); }
void ClearPattern(Pattern* pattern) { std::memset(pattern->pat, 0, 8); }
void GetPenPattern(Pattern* pattern) {
    PenState state;
    TbxGetPenState(&state);
    *pattern = state.pnPat;
}

// --- Clipping and text state ---

void SaveClipRegion(Handle* region) {
    *region = TbxNewRgn();
    if (*region) TbxGetClip(*region);
}

void RestoreClipRegion(Handle region) {
    if (!region) return;
    TbxSetClip(region);
    TbxDisposeRgn(region);
}

void ClipToPortRect() {
    GrafPtr port = nullptr;
    TbxGetPort(&port);
    if (port) TbxClipRect(&port->portRect);
}

// Records the current port's text settings for RestoreTextState. The fixed values are written
// first, so the record is defined even without a port, and the mode keeps its fixed value when the
// port offers no text target.
void SaveTextState(TextState* state) {
    GrafPtr port = nullptr;
    TbxGetPort(&port);
    *state = TextState{0, 0, 1, 0, 0};
    if (!port) return;
    state->font = port->txFont;
    state->face = port->txFace;
    PortTextTarget target;
    if (TbxPortTextTarget(target) && target.textMode) state->mode = *target.textMode;
    state->size = port->txSize;
}

void RestoreTextState(const TextState* state) {
    TbxTextFont(state->font);
    TbxTextFace(state->face);
    TbxTextMode(state->mode);
    TbxTextSize(state->size);
}

// --- Keyboard ---

bool IsShiftKeyDown() { return KeyMapDown(kShiftKeyBit); }
bool IsOptionKeyDown() { return KeyMapDown(kOptionKeyBit); }
bool IsCommandKeyDown() { return KeyMapDown(kCommandKeyBit); }
bool IsCtrlKeyDown() { return KeyMapDown(kControlKeyBit); }
// Both keys are read from one snapshot of the keyboard, so they describe the same moment; two
// calls to the single-key tests could straddle a change.
void GetShiftOption(bool* shift, bool* option) {
    uint8_t keys[16];
    TbxGetKeys(keys);
    *shift = KeyDown(keys, kShiftKeyBit);
    *option = KeyDown(keys, kOptionKeyBit);
}
void GetModifierKeys(bool* shift, bool* option, bool* command, bool* control) {
    uint8_t keys[16];
    TbxGetKeys(keys);
    *shift = KeyDown(keys, kShiftKeyBit);
    *option = KeyDown(keys, kOptionKeyBit);
    *command = KeyDown(keys, kCommandKeyBit);
    *control = KeyDown(keys, kControlKeyBit);
}

// --- Strings ---

void CopyPStringMax(const uint8_t* source, uint8_t* destination, int16_t maximum) {
    const uint8_t n = uint8_t(std::clamp<int>(std::min<int>(source[0], maximum), 0, 255));
    std::memmove(destination + 1, source + 1, n);
    destination[0] = n;
}

// Takes the destination first, the reverse of AppendPStringRaw's argument order.
void JoinPStrings(uint8_t* destination, const uint8_t* source) { AppendPStringRaw(source, destination); }

void AppendCharToPString(uint8_t* string, uint8_t character) {
    if (string[0] < 255) string[++string[0]] = character;
}

// A counted string holds at most 255 characters, so the suffix is cut to what fits: with 250
// characters present, only 5 of a 10-character suffix are added. The buffer itself must have room
// for the joined length.
void AppendPStringRaw(const uint8_t* suffix, uint8_t* string) {
    const uint8_t n = uint8_t(std::min<int>(suffix[0], 255 - string[0]));
    std::memmove(string + 1 + string[0], suffix + 1, n);
    string[0] = uint8_t(string[0] + n);
}

void NumToPString(int32_t value, uint8_t* string) { TbxNumToString(value, string); }

// Returns the 1-based position of the first match, or 0 for no match or an empty pattern.
// FindCharInRange differs: it reports a miss as -1.
int16_t FindPString(const uint8_t* pattern, const uint8_t* text) {
    if (pattern[0] == 0 || pattern[0] > text[0]) return 0;
    for (int i = 1; i + pattern[0] - 1 <= text[0]; ++i)
        if (std::memcmp(text + i, pattern + 1, pattern[0]) == 0) return int16_t(i);
    return 0;
}

// Positions count from 1. A count past the end is shortened: start 3, count 10 in a 5-character
// string removes 3, leaving 2. A start outside the text changes nothing.
void DeleteChars(int16_t start, int16_t count, uint8_t* text) {
    if (start < 1 || start > text[0] || count < 1) return;
    count = int16_t(std::min<int>(count, text[0] - start + 1));
    std::memmove(text + start, text + start + count, size_t(text[0] - start - count + 1));
    text[0] = uint8_t(text[0] - count);
}

void InsertIntoPString(const uint8_t* insert, int16_t position, uint8_t* text) {
    // A position of length + 1 appends, and positions outside the range are pulled to its nearest
    // end.
    position = int16_t(std::clamp<int>(position, 1, text[0] + 1));
    const int n = std::min<int>(insert[0], 255 - text[0]);
    if (n <= 0) return;
    // The insert is copied before the text is shifted, so that a string can be inserted into
    // itself.
    uint8_t copy[256];
    std::memcpy(copy, insert, size_t(insert[0]) + 1);
    std::memmove(text + position + n, text + position, size_t(text[0] - position + 1));
    std::memcpy(text + position, copy + 1, size_t(n));
    text[0] = uint8_t(text[0] + n);
}

// Deletes the match and inserts the replacement at the same position, so only the first occurrence
// changes. A replacement that would take the text past 255 characters is cut by InsertIntoPString.
void ReplaceFirst(const uint8_t* pattern, const uint8_t* replacement, uint8_t* text) {
    const int16_t at = FindPString(pattern, text);
    if (!at) return;
    DeleteChars(at, pattern[0], text);
    InsertIntoPString(replacement, at, text);
}

// Both ends are inclusive and are narrowed to the characters present, so a range beyond the text
// is not read.
int16_t FindCharInRange(uint8_t character, int16_t from, int16_t to, const uint8_t* text) {
    for (int i = std::max<int>(from, 1); i <= std::min<int>(to, text[0]); ++i)
        if (text[i] == character) return int16_t(i);
    return -1;
}

uint8_t UpperChar(uint8_t character) {
    uint8_t s[2] = {1, character};
    TbxUprText(s, 0);
    return s[1];
}

// Stores the string with its length byte, so the block is one byte longer than the text. A valid
// handle is resized and reused; otherwise a new one is made and the caller's variable replaced. On
// a failed resize the old handle stays in the variable.
OSErr SetStringHandle(const uint8_t* string, Handle* handle) {
    const int32_t size = int32_t(string[0]) + 1;
    if (!*handle || !IsValidHandle(*handle)) {
        *handle = NewChartHandle(size);
        if (!*handle) return TbxMemError() ? TbxMemError() : OSErr(memFullErr);
    } else {
        OSErr err = SetChartHandleSize(*handle, size);
        if (err != noErr) return err;
    }
    std::memcpy(TbxDeref(*handle), string, size_t(size));
    return noErr;
}

// Takes the whole block as characters, up to 255 of them, with no length byte expected. It is
// therefore not the inverse of SetStringHandle, whose blocks begin with one.
void HandleToPString(Handle handle, uint8_t* string) {
    string[0] = 0;
    if (!IsValidHandle(handle)) return;
    const uint8_t n = uint8_t(std::min<int32_t>(TbxGetHandleSize(handle), 255));
    std::memcpy(string + 1, TbxDeref(handle), n);
    string[0] = n;
}

// The list begins with a 2-byte count, so character 1 lies at list[2] and character 256 at
// list[257], the last byte of the buffer. The buffer starts zeroed, so an index within the count
// but beyond the stored bytes gives 0, like a missing list or an index out of range.
uint8_t GetCharFromResourceList(int16_t index, int16_t listId) {
    uint8_t list[258] = {0};
    if (ReadResourceBytes(MakeFourCharCode("CHR#"), listId, list, sizeof list) < 2 || index < 1) return 0;
    int16_t count;
    std::memcpy(&count, list, 2);
    return index <= count && index <= 256 ? list[1 + index] : uint8_t(0);
}

// --- Numbers as text ---

void FormatNumberText(double value, int16_t digits, uint8_t* text) {
    DecForm form{1, digits};
    TbxNum2Str(&form, value, text);
    // The toolbox's text has a full stop as decimal point; the first one is replaced by the
    // separator in use, which ParseNumberText turns back.
    for (int i = 1; i <= text[0]; ++i)
        if (text[i] == '.') {
            text[i] = DecimalSeparator();
            break;
        }
}

void FormatNumberShort(double value, int16_t digits, uint8_t* text) {
    FormatNumberText(value, digits, text);
    // Cuts the text at 15 characters without rounding, so the buffer still has to hold the full
    // text that was formatted first.
    text[0] = std::min<uint8_t>(text[0], 15);
}

void FormatFixedNumber(Fixed value, int16_t digits, uint8_t* text) {
    FormatNumberText(double(value) / kFixedOne, digits, text);
}

// Without a separator the text is left alone, or 100 would shrink to 1. With one, trailing zeros
// go first and then a separator left at the end: 2.500 becomes 2.5 and 3.00 becomes 3.
void TrimDecimalZeros(uint8_t* text) {
    const uint8_t separator = DecimalSeparator();
    if (FindCharInRange(separator, 1, text[0], text) < 0) return;
    while (text[0] && text[text[0]] == '0') --text[0];
    if (text[0] && text[text[0]] == separator) --text[0];
}

bool ParseNumberText(const uint8_t* text, double* value) {
    uint8_t copy[256];
    // Works on a copy, so the caller's text keeps its own separator.
    std::memcpy(copy, text, size_t(text[0]) + 1);
    const int16_t at = FindCharInRange(DecimalSeparator(), 1, copy[0], copy);
    if (at > 0) copy[at] = '.';
    int16_t index = 1, valid = 0;
    Decimal decimal{};
    TbxStr2Dec(copy, &index, &decimal, &valid);
    // The number is rebuilt as digits and exponent for strtod: 12.5 as digits 125 with exponent -1
    // becomes 125e-1. That text has no decimal point, so the C locale's choice of one does not
    // matter. An empty digit string is read as zero.
    std::string number = decimal.sign ? "-" : "";
    number.append(reinterpret_cast<const char*>(decimal.digits + 1), decimal.digits[0]);
    if (decimal.digits[0] == 0) number += '0';
    number += "e" + std::to_string(decimal.exponent);
    *value = std::strtod(number.c_str(), nullptr);
    // The value has been written by now even when the result is false, so callers must test the
    // result before using it.
    return valid != 0;
}

// Rounds to the nearest multiple of step, working on the magnitude so that both signs behave
// alike: with step 10, 16 gives 20 and -16 gives -20. An exact half goes toward zero, so 15 gives
// 10. A step of 0 or less returns the value unchanged.
int32_t SnapOffset(int32_t value, int32_t step) {
    if (step <= 0) return value;
    // The 64-bit magnitude lets INT32_MIN be negated, and the cap below keeps a result rounded up
    // past the range within INT32_MAX.
    const int64_t magnitude = value < 0 ? -int64_t(value) : int64_t(value);
    int64_t q = magnitude / step;
    if (2 * (magnitude % step) > step) ++q;
    const int64_t snapped = std::min<int64_t>(q * step, INT32_MAX);
    return value < 0 ? int32_t(-snapped) : int32_t(snapped);
}

int32_t RoundFixedForGrid(Fixed value) { return FixedRoundToInt(value); }

// --- Screens, menus and icons ---

int32_t ScreenColorCount(GDHandle device) {
    if (!device) return 2;
    const int16_t depth = DeviceDepth(device);
    // Shifting 1 by 31 or more does not fit a positive int32_t, so deep screens report INT32_MAX.
    // No device at all counts as two colours.
    return depth >= 31 ? INT32_MAX : int32_t(1) << depth;
}

// Picks the active screen that shares the largest area with the rectangle. Only a strictly larger
// area replaces the choice, so on a tie the earlier device in the list wins. If none overlaps, the
// main device is returned.
GDHandle BestScreenForRect(const Rect* globalRect) {
    GDHandle best = 0;
    int32_t bestArea = 0;
    for (GDHandle d = TbxGetDeviceList(); d; d = TbxGetNextDevice(d)) {
        if (!TbxTestDeviceAttribute(d, screenActive)) continue;
        Rect common;
        if (!TbxSectRect(globalRect, &TbxDerefAs<GDevice>(d)->gdRect, &common)) continue;
        const int32_t area = int32_t(common.right - common.left) * (common.bottom - common.top);
        if (area > bestArea) {
            best = d;
            bestArea = area;
        }
    }
    return best ? best : TbxGetMainDevice();
}

void GetMaxDeviceForDesktop(GDHandle* device) {
    Handle gray = TbxGetGrayRgn();
    Rect bounds = TbxScreenBounds();
    if (gray) {
        // The bounding box is copied out before the region is disposed; without a region the
        // screen bounds stand in.
        bounds = TbxDerefAs<Region>(gray)->rgnBBox;
        TbxDisposeRgn(gray);
    }
    *device = TbxGetMaxDevice(&bounds);
}

// Tries ids upward from 80 until one has no menu. The search stops at INT16_MAX, which is returned
// without being tested.
int16_t FreeMenuId() {
    int16_t id = 80;
    while (id < INT16_MAX && TbxGetMenuHandle(id)) ++id;
    return id;
}

namespace {

// A 1-bit image of size x size pixels drawn into the rectangle, cut to it.
void DrawIconBits(const uint8_t* bits, int16_t size, int16_t mode, const Rect* rect) {
    GrafPtr port = nullptr;
    TbxGetPort(&port);
    if (!port) return;
    BitMap source{const_cast<uint8_t*>(bits), int16_t(size / 8), Rect{0, 0, size, size}};
    Rect destination{rect->top, rect->left, int16_t(std::min<int>(rect->bottom, rect->top + size)),
                     int16_t(std::min<int>(rect->right, rect->left + size))};
    if (destination.bottom <= destination.top || destination.right <= destination.left) return;
    // The source is cut to the destination's size, so both rectangles match and the copy crops the
    // icon at the right and bottom instead of scaling it.
    Rect sourceRect{0, 0, int16_t(destination.bottom - destination.top), int16_t(destination.right - destination.left)};
    TbxCopyBits(&source, &port->portBits, &sourceRect, &destination, mode, 0);
}

} // namespace

void DrawSmallIconResource(int16_t mode, int16_t id, const Rect* rect) {
    uint8_t bits[32];
    // A 16 x 16 icon at one bit per pixel takes 32 bytes. Fewer bytes draw nothing, and of a
    // longer resource only the first icon is used.
    if (ReadResourceBytes(MakeFourCharCode("SICN"), id, bits, sizeof bits) < int32_t(sizeof bits)) return;
    DrawIconBits(bits, 16, mode, rect);
}

// The sign of the id selects the kind: a positive id is a 1-bit 32 x 32 icon, cropped to the
// rectangle and drawn in the given mode. Zero or a negative id names the colour icon -id, which is
// plotted into the rectangle and does not use the mode.
void PlotIconById(int16_t mode, int16_t id, const Rect* rect) {
    if (id > 0) {
        uint8_t bits[128];
        if (ReadResourceBytes(MakeFourCharCode("ICON"), id, bits, sizeof bits) < int32_t(sizeof bits)) return;
        DrawIconBits(bits, 32, mode, rect);
        return;
    }
    CIconHandle icon = TbxGetCIcon(int16_t(-id));
    if (!icon) return;
    TbxPlotCIcon(rect, icon);
    TbxDisposeCIcon(icon);
}

// --- Bitmaps ---

bool BitmapRowBytes(int16_t* rowBytes, int32_t* size, int16_t depth, const Rect* rect) {
    const int32_t width = rect->right - rect->left;
    const int32_t height = std::max(0, rect->bottom - rect->top);
    // Rows are rounded up to whole 16-bit words: at depth 1, 16 pixels give 15 / 16 = 0 and 2
    // bytes, 17 pixels give 1 and 4 bytes. An empty width still gets 2 bytes. The limit makes 8190
    // the longest row; beyond it the outputs are not written.
    const int32_t words = (int32_t(depth) * width - 1) / 16;
    if (words >= 4095) return false;
    *rowBytes = int16_t(words * 2 + 2);
    *size = int32_t(*rowBytes) * height;
    return true;
}

bool NewBitmapPtr(BitMap* bitmap, const Rect* rect) {
    int16_t rowBytes;
    int32_t size;
    if (!BitmapRowBytes(&rowBytes, &size, 1, rect)) return false;
    // At least one byte is requested, so an empty rectangle still gets a real block and a null
    // pointer means failure. On success the caller owns the bits; on failure the bitmap is not
    // written.
    Ptr bits = TbxNewPtrClear(std::max(size, 1));
    if (!bits) return false;
    *bitmap = BitMap{bits, rowBytes, *rect};
    return true;
}

// Makes cleared pixels, which for depth 1 means no ink. The bitmap record is written only on
// success, so after an error its old contents are still there and must not be taken for the new
// bitmap.
OSErr NewCachedBitmap(ChartArea*, bool, int16_t depth, const Rect* rect, CachedBitmap* bitmap) {
    int16_t rowBytes;
    int32_t size;
    if (!BitmapRowBytes(&rowBytes, &size, depth, rect)) return kChartBitmapTooWide;
    // The layer has no temporary memory apart: the pixels are always a
    // component handle.
    Handle pixels = NewChartHandle(std::max(size, 1));
    if (!pixels) return TbxMemError() ? TbxMemError() : OSErr(memFullErr);
    *bitmap = CachedBitmap{pixels, size, 0, 0, depth, rowBytes, *rect};
    return noErr;
}

void DisposeCachedBitmap(ChartArea*, CachedBitmap* bitmap) {
    DisposeChartHandle(bitmap->pixels);
    // With the handle cleared, disposing the same bitmap again does nothing.
    bitmap->pixels = 0;
}

void LockCachedBitmap(CachedBitmap* bitmap) {
    if (!bitmap->inTempMemory) LockChartHandle(bitmap->pixels);
}

void UnlockCachedBitmap(CachedBitmap* bitmap) {
    if (!bitmap->inTempMemory) UnlockChartHandle(bitmap->pixels);
}

// The result borrows the address of the cached pixels and owns nothing. It is good only while the
// handle exists and stays locked, and its address is null when the handle is invalid.
void CachedBitmapToBitMap(ChartArea*, const CachedBitmap* bitmap, BitMap* out) {
    *out = BitMap{IsValidHandle(bitmap->pixels) ? TbxDeref(bitmap->pixels) : nullptr, bitmap->rowBytes,
                  bitmap->bounds};
}

OSErr CopyCachedBitmap(ChartArea*, const CachedBitmap* source, CachedBitmap* copy) {
    *copy = *source;
    copy->inTempMemory = 0;
    OSErr err = CloneChartHandle(source->pixels, &copy->pixels);
    if (err != noErr) copy->pixels = 0;
    return err;
}

// Runs the procedure in a temporary offscreen world and copies the outcome into the bitmap. Only
// 1-bit bitmaps and those of the component's offscreen depth are handled; any other depth, a
// missing procedure or invalid pixels return without a call. The procedure sees the bitmap's own
// coordinates, since the world takes its bounds.
void DrawIntoCachedBitmap(ChartArea* area, CachedBitmap* bitmap, void* data, CachedBitmapDrawProc procedure) {
    const ChartGlobals* chart = ChartState();
    const bool oneBit = bitmap->depth == 1;
    const bool screenDepth = chart && bitmap->depth == chart->offscreenDepth;
    if ((!oneBit && !screenDepth) || !procedure || !IsValidHandle(bitmap->pixels)) return;
    GWorldPtr world = nullptr;
    if (TbxNewGWorld(&world, 0, &bitmap->bounds) != noErr || !world) return;
    GWorldPtr savedPort;
    GDHandle savedDevice;
    // Text and pen settings are read while the caller's port is still current and applied after
    // the switch, so the procedure starts with them. Colours and clip are set afresh instead:
    // black on white, the whole bitmap.
    TbxGetGWorld(&savedPort, &savedDevice);
    TextState text;
    SaveTextState(&text);
    PenState pen;
    TbxGetPenState(&pen);
    TbxSetGWorld(world, 0);
    RestoreTextState(&text);
    TbxSetPenState(&pen);
    TbxForeColor(kBlackColor);
    TbxBackColor(kWhiteColor);
    TbxClipRect(&bitmap->bounds);
    procedure(area, data);
    // The pixels must be copied before the world is disposed, and the caller's port is made
    // current again first, so that the disposed world is not left as the current port.
    CopyWorldIntoBitmap(world, bitmap);
    TbxSetGWorld(savedPort, savedDevice);
    TbxDisposeGWorld(world);
}

// Finds the smallest rectangle around all set bits, in the coordinates of the bitmap's bounds.
// Other depths, invalid pixels and a blank bitmap give an empty rectangle.
Rect InkBounds(const CachedBitmap* bitmap) {
    Rect ink{0, 0, 0, 0};
    if (bitmap->depth != 1 || !IsValidHandle(bitmap->pixels)) return ink;
    const uint8_t* bits = TbxDeref(bitmap->pixels);
    const int32_t width = bitmap->bounds.right - bitmap->bounds.left;
    const int32_t height = bitmap->bounds.bottom - bitmap->bounds.top;
    // The limits start inverted, so the first ink pixel sets all four; bottom still at -1 means
    // none was found.
    int32_t top = height, left = width, bottom = -1, right = -1;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = bits + y * bitmap->rowBytes;
        for (int32_t x = 0; x < width; ++x) {
            if (!(row[x >> 3] & (0x80 >> (x & 7)))) continue;
            top = std::min(top, y);
            bottom = std::max(bottom, y);
            left = std::min(left, x);
            right = std::max(right, x);
        }
    }
    if (bottom < 0) return ink;
    // Bottom and right are one past the last ink pixel: ink in columns 3 to 5 of bounds starting
    // at 0 gives left 3 and right 6.
    return Rect{int16_t(bitmap->bounds.top + top), int16_t(bitmap->bounds.left + left),
                int16_t(bitmap->bounds.top + bottom + 1), int16_t(bitmap->bounds.left + right + 1)};
}

// Shrinks the rectangle to the ink, and leaves it unchanged when InkBounds finds none. With bounds
// starting at 0 and the rectangle's top at 100, ink from row 4 puts the new top at 104.
void TrimToInk(Rect* rect, const CachedBitmap* bitmap) {
    const Rect ink = InkBounds(bitmap);
    if (ink.bottom <= ink.top || ink.right <= ink.left) return;
    // The bitmap's bounds are drawn at the rectangle's top-left.
    const int16_t dh = int16_t(rect->left - bitmap->bounds.left);
    const int16_t dv = int16_t(rect->top - bitmap->bounds.top);
    *rect = Rect{int16_t(ink.top + dv), int16_t(ink.left + dh), int16_t(ink.bottom + dv), int16_t(ink.right + dh)};
}

// --- Clipboard ---

OSErr GetScrapHandle(FourCharCode type, Handle* handle) {
    *handle = 0;
    // A call without a handle only asks for the size. A negative answer is the error itself; zero
    // is success with no handle, so callers must test the handle as well as the result.
    const int32_t size = TbxGetScrap(0, type, nullptr);
    if (size < 0) return OSErr(size);
    if (size == 0) return noErr;
    Handle h = NewChartHandle(size);
    if (!h) return TbxMemError() ? TbxMemError() : OSErr(memFullErr);
    // The scrap call resizes the handle it fills, which needs the block unlocked; it is locked
    // again afterwards like the component's other blocks.
    TbxUnlockHandle(h);
    const int32_t read = TbxGetScrap(h, type, nullptr);
    if (read < 0) {
        DisposeChartHandle(h);
        return OSErr(read);
    }
    TbxLockHandle(h);
    *handle = h;
    return noErr;
}

OSErr PutScrapHandle(FourCharCode type, Handle handle) {
    if (!IsValidHandle(handle)) return noErr;
    const OSErr err = TbxPutScrap(TbxGetHandleSize(handle), type, TbxDeref(handle));
    // Only a negative result is an error; anything else is reported as noErr. An invalid handle
    // puts nothing on the clipboard and also gives noErr.
    return err < 0 ? err : OSErr(noErr);
}

// --- Current attributes ---

void GetCurrentTextStyle(ChartArea* area, CurrentTextStyle* style) {
    if (QuerySelectionAttribute(area, kSelectionTextStyle, style)) return;
    std::memcpy(style, area->settings + kSetTextFont, sizeof *style);
}

int16_t GetCurrentFont(ChartArea* area) {
    CurrentTextStyle style;
    GetCurrentTextStyle(area, &style);
    return style.font;
}

int16_t GetCurrentSize(ChartArea* area) {
    CurrentTextStyle style;
    GetCurrentTextStyle(area, &style);
    return style.size;
}

int16_t GetCurrentFace(ChartArea* area) {
    CurrentTextStyle style;
    GetCurrentTextStyle(area, &style);
    return style.face;
}

int32_t GetCurrentTextColor(ChartArea* area) {
    CurrentTextStyle style;
    GetCurrentTextStyle(area, &style);
    return style.color;
}

int8_t GetCurrentJustification(ChartArea* area) {
    int8_t justification;
    if (QuerySelectionAttribute(area, kSelectionJustification, &justification)) return justification;
    return area->Get<int8_t>(kSetJustification);
}

// The caller's buffer receives kPaintSpecSize bytes from the settings. The pen getter works the
// same way on the settings at kSetPen.
void GetCurrentFill(ChartArea* area, uint8_t paint[14]) {
    if (QuerySelectionAttribute(area, kSelectionFill, paint)) return;
    std::memcpy(paint, area->settings + kSetFill, kPaintSpecSize);
}

int32_t GetCurrentFillColor(ChartArea* area) {
    int32_t color;
    if (QuerySelectionAttribute(area, kSelectionFillColor, &color)) return color;
    return area->Get<int32_t>(kSetFill + kPaintColor);
}

void GetCurrentPen(ChartArea* area, uint8_t paint[14]) {
    if (QuerySelectionAttribute(area, kSelectionPen, paint)) return;
    std::memcpy(paint, area->settings + kSetPen, kPaintSpecSize);
}

int32_t GetCurrentPenColor(ChartArea* area) {
    int32_t color;
    if (QuerySelectionAttribute(area, kSelectionPenColor, &color)) return color;
    return area->Get<int32_t>(kSetPen + kPaintColor);
}

int32_t GetCurrentPenWidth(ChartArea* area) {
    int32_t width;
    if (QuerySelectionAttribute(area, kSelectionPenWidth, &width)) return width;
    // The settings store the width in 16 bits while the selection query fills 32, so the two reads
    // need different types.
    return area->Get<int16_t>(kSetPen + kPenWidth);
}

int8_t GetCurrentLineEnds(ChartArea* area) {
    int8_t ends;
    if (QuerySelectionAttribute(area, kSelectionLineEnds, &ends)) return ends;
    return area->Get<int8_t>(kSetArrowEnds);
}

int32_t GetCurrentCornerRadius(ChartArea* area) {
    int32_t radius;
    if (QuerySelectionAttribute(area, kSelectionCornerRadius, &radius)) return radius;
    return area->Get<int32_t>(kSetCornerRadius);
}

// --- Start-up and shutdown ---

bool TrapAvailable(uint16_t) { return true; }

// Fills the shared state that later start-up steps read, so it has to run before
// ReadComponentSettings, which tests colorMode. The state must already exist, since it is used
// without a test.
void ReadMachineFacts() {
    ChartGlobals* chart = ChartState();
    // The layer's routine table is the large one, and every routine the
    // component calls is present.
    chart->trapCount = 1024;
    chart->colorMode = 1;
    chart->usePalette = 1;
    chart->useTempMemory = 0;
    chart->scriptCount = TrapAvailable(0xA8B5) ? int16_t(TbxGetScriptManagerVariable(4)) : int16_t(0);
    chart->decimalPoint = '.';
    chart->dateOrder = 0;
    // Defaults are set first and replaced only from a record of at least 8 bytes, because byte 7
    // is the highest one read. A zero separator byte keeps the full stop.
    if (Handle intl = TbxIUGetIntl(0); intl && TbxGetHandleSize(intl) >= 8) {
        const uint8_t* record = TbxDeref(intl);
        if (record[0]) chart->decimalPoint = record[0];
        chart->dateOrder = record[7];
    }
    GrafPtr desktop = nullptr;
    TbxGetWMgrPort(&desktop);
    chart->screenRect = desktop ? desktop->portRect : TbxScreenBounds();
}

// Loads the preferences and the menu bar style, then measures the font and makes the offscreen
// port. A missing resource gets built-in values, while a short one keeps zeros in the bytes it
// does not supply.
void ReadComponentSettings() {
    ChartGlobals* chart = ChartState();
    std::memset(chart->preferences, 0, sizeof chart->preferences);
    if (ReadResourceBytes(MakeFourCharCode("DPRF"), kChartResourceBase, chart->preferences,
                          sizeof chart->preferences) < 0) {
        // The title suffix "(CT)" from byte 3 on.
        const uint8_t suffix[5] = {4, '(', 'C', 'T', ')'};
        std::memcpy(chart->preferences + 3, suffix, sizeof suffix);
    }

    AreaMenuStyle& style = chart->areaMenuStyle;
    uint8_t stored[14] = {0};
    if (ReadResourceBytes(MakeFourCharCode("MSTL"), kChartResourceBase, stored, sizeof stored) >= 0) {
        // The first 12 bytes go straight into the structure, so its leading fields must match the
        // stored layout; the face is a single byte and is assigned apart.
        std::memcpy(&style, stored, 12);
        style.face = stored[12];
    } else {
        style = AreaMenuStyle{0, 1, 12, 0, 0, 0, 0};
    }
    // The bar always uses the system's interface font at its size.
    uint8_t fontName[256];
    GetDefaultGuiFontName(fontName);
    TbxGetFNum(fontName, &style.font);
    style.size = GetSystemFontSize();
    style.face = 0;
    // Measuring needs the bar's font set in the current port, so the port's text settings are
    // saved here and put back once the metrics are known.
    TextState saved;
    SaveTextState(&saved);
    TbxTextFont(style.font);
    TbxTextSize(style.size);
    TbxTextFace(0);
    FontInfo info{};
    TbxGetFontInfo(&info);
    // A negative stored spacing or offset asks for a value derived from the font. With ascent 12
    // and descent 3, the baseline offset becomes 4 and the bar height 4 + 12 + 1 = 17.
    if (style.itemSpacing < 0) style.itemSpacing = int16_t(2 * TbxCharWidth(' '));
    if (style.baselineOffset < 0) style.baselineOffset = int16_t(info.descent + 1);
    style.barHeight = int16_t(style.baselineOffset + info.ascent + 1);
    RestoreTextState(&saved);

    // The component's offscreen port: colour on the deepest screen, else
    // black and white.
    chart->offscreenDepth = 1;
    GDHandle deepest = 0;
    if (chart->colorMode) GetMaxDeviceForDesktop(&deepest);
    const int16_t depth = deepest ? DeviceDepth(deepest) : int16_t(1);
    const Rect bounds{0, 0, 1, 1};
    GWorldPtr world = nullptr;
    if (TbxNewGWorld(&world, depth, &bounds) == noErr && world) {
        chart->offscreenPort = world;
        chart->offscreenDepth = depth;
    }
}

// Closes every listed area, then warns once if the application left any behind, and last clears
// the tool prototypes. The head of the list is read again on each pass, so closing and disposing
// an area must take it off the list for the loop to end.
void ReleaseChartAreasAtShutdown() {
    ChartGlobals* chart = ChartState();
    bool leftByApplication = false;
    while (Handle area = chart->areaList) {
        SetCurrentArea(area);
        ChartArea* record = AreaRecord(area);
        // Must be tested before the area is closed and its record disposed. Only offscreen areas
        // flagged madeByRoutine count, and the default area is left out, which is why defaultArea
        // is cleared only after the loop.
        if (record && record->madeByRoutine && record->kind == kAreaOffscreen && area != chart->defaultArea)
            leftByApplication = true;
        CloseAreaContent(area);
        DisposeAreaRecord(area);
    }
    chart->areaList = 0;
    chart->currentArea = 0;
    chart->defaultArea = 0;
    if (leftByApplication) ShowStringAlert(nullptr, kChartLeftAreasAlert, 4);
    for (ChartTool& tool : chart->toolTable) {
        // Only tools of class 1 have their prototype disposed as a drawing object; for the others
        // the field is just cleared.
        if (tool.toolClass == 1) DisposeDrawingObject(nullptr, &tool.prototype);
        tool.prototype = 0;
    }
}
