// The chart component's small helpers: handles and bytes, bits, packed
// colours and the black-and-white mapping, pen patterns, clipping and text
// state, the keyboard, length-prefixed strings and number text, screens,
// menus and icons, small bitmaps, the clipboard, the facts and settings read
// at start-up, and the current attributes the menus show.
//
// All of them work on the current port unless an area or port is named.
#pragma once

#include "engine/chart/component/ChartArea.h"
#include "platform/toolbox/Devices.h"
#include "platform/toolbox/FixedPoint.h"
#include "platform/toolbox/Presentation.h"

#include <cstdint>

// --- Handles and bytes ---
OSErr SetChartHandleSizeZeroed(Handle h, int32_t size);
// A copy of a valid handle; an invalid one is handed back as it is.
OSErr CloneChartHandle(Handle h, Handle* copy);
void DeleteHandleBytes(int32_t offset, int32_t count, Handle h);
OSErr InsertHandleBytes(int32_t offset, int32_t count, Handle h);
void ClearBytes(void* p, int32_t n);
bool ChartBytesEqual(const void* a, const void* b, int32_t n);
void DisposeChartPtrAndClear(Ptr* variable);
// Frees a handle at shutdown. Misuse reports go to the library's debug
// report only when debug reporting is on, which it never is here.
void CheckChartHandle(Handle h);

// --- Bits (bit 0 the least significant) ---
bool TestBit16(int16_t value, int16_t n);
void SetBit16(int16_t* word, int16_t n);
bool TestBitInLong(int32_t value, int16_t n);
void SetBitInLong(int32_t* word, int16_t n);
void ClearBitInLong(int32_t* word, int16_t n);

// --- Colours: packed 0xRRGGBB00 ---
void UnpackRGB(uint32_t packed, RGBColor* color);
uint32_t PackRGB(const RGBColor* color);
// In black and white the port draws with one of the eight basic colours:
// these read and set the one whose RGB value the colour is (black else).
void GetForeColorRGB(RGBColor* color);
void GetForeColorPacked(uint32_t* packed);
void SetForeColorRGB(const RGBColor* color);
void SetChartForeColor(uint32_t packed);
void SetChartForeBlack();
// The packed value of a basic colour constant (black for another).
uint32_t PaletteIndexToPackedRGB(int32_t basicColor);
// The RGB value the component gives a basic colour constant; false (black)
// for a value that is not one.
bool BasicColorRGB(int32_t basicColor, RGBColor* color);

// --- Patterns and pens ---
void MakeBlackPattern(Pattern* pattern);
void SetPenPatternBlack();
void SetPenPatternGray();
void SetPenPatternLightGray();
void ClearPattern(Pattern* pattern);
void GetPenPattern(Pattern* pattern);

// --- Clipping and text state ---
void SaveClipRegion(Handle* region);
void RestoreClipRegion(Handle region);
void ClipToPortRect();
struct TextState {
    int16_t font;
    int16_t face;
    int16_t mode;
    int16_t size;
    Fixed spaceExtra;
};
static_assert(sizeof(TextState) == 12);
void SaveTextState(TextState* state);
void RestoreTextState(const TextState* state);

// --- Keyboard (the toolbox key map: Command 55, Shift 56, Option 58,
// Control 59) ---
bool IsShiftKeyDown();
bool IsOptionKeyDown();
bool IsCommandKeyDown();
bool IsCtrlKeyDown();
void GetShiftOption(bool* shift, bool* option);
void GetModifierKeys(bool* shift, bool* option, bool* command, bool* control);

// --- Length-prefixed strings (at most 255 characters) ---
void CopyPStringMax(const uint8_t* source, uint8_t* destination, int16_t maximum);
void JoinPStrings(uint8_t* destination, const uint8_t* source);
void AppendCharToPString(uint8_t* string, uint8_t character);
// Appends as much of the suffix as fits in 255 characters.
void AppendPStringRaw(const uint8_t* suffix, uint8_t* string);
void NumToPString(int32_t value, uint8_t* string);
int16_t FindPString(const uint8_t* pattern, const uint8_t* text);
void DeleteChars(int16_t start, int16_t count, uint8_t* text);
void InsertIntoPString(const uint8_t* insert, int16_t position, uint8_t* text);
void ReplaceFirst(const uint8_t* pattern, const uint8_t* replacement, uint8_t* text);
int16_t FindCharInRange(uint8_t character, int16_t from, int16_t to, const uint8_t* text);
uint8_t UpperChar(uint8_t character);
// Stores the string (length and characters) in *handle, made when 0.
OSErr SetStringHandle(const uint8_t* string, Handle* handle);
void HandleToPString(Handle handle, uint8_t* string);
// Character `index` (from 1) of a 'CHR#' list; 0 when either is missing.
uint8_t GetCharFromResourceList(int16_t index, int16_t listId);

// --- Numbers as text, with the component's decimal separator ---
void FormatNumberText(double value, int16_t digits, uint8_t* text);
void FormatNumberShort(double value, int16_t digits, uint8_t* text);
void FormatFixedNumber(Fixed value, int16_t digits, uint8_t* text);
void TrimDecimalZeros(uint8_t* text);
// The text's value; the answer is the conversion's valid-prefix flag.
bool ParseNumberText(const uint8_t* text, double* value);
// The magnitude rounded to the nearest multiple of step (halves toward
// zero), with the value's sign.
int32_t SnapOffset(int32_t value, int32_t step);
// Rounded to the nearest whole number, halves away from zero.
int32_t RoundFixedForGrid(Fixed value);

// --- Screens, menus and icons ---
int32_t ScreenColorCount(GDHandle device);
GDHandle BestScreenForRect(const Rect* globalRect);
void GetMaxDeviceForDesktop(GDHandle* device);
// The first menu id from 80 up that no listed menu uses.
int16_t FreeMenuId();
void DrawSmallIconResource(int16_t mode, int16_t id, const Rect* rect);
void PlotIconById(int16_t mode, int16_t id, const Rect* rect);

// --- Bitmaps ---
#pragma pack(push, 2)
struct CachedBitmap {
    Handle pixels;
    int32_t size;
    uint8_t inTempMemory;
    uint8_t reserved;
    int16_t depth;
    int16_t rowBytes;
    Rect bounds;
};
#pragma pack(pop)
static_assert(sizeof(CachedBitmap) == 22);
// Error 25: a bitmap too wide to be made.
constexpr int16_t kChartBitmapTooWide = 25;
bool BitmapRowBytes(int16_t* rowBytes, int32_t* size, int16_t depth, const Rect* rect);
// A cleared 1-bit bitmap in a pointer block (baseAddr); false when refused
// or out of memory.
bool NewBitmapPtr(BitMap* bitmap, const Rect* rect);
OSErr NewCachedBitmap(ChartArea* area, bool mayUseTempMemory, int16_t depth, const Rect* rect, CachedBitmap* bitmap);
void DisposeCachedBitmap(ChartArea* area, CachedBitmap* bitmap);
void LockCachedBitmap(CachedBitmap* bitmap);
void UnlockCachedBitmap(CachedBitmap* bitmap);
void CachedBitmapToBitMap(ChartArea* area, const CachedBitmap* bitmap, BitMap* out);
OSErr CopyCachedBitmap(ChartArea* area, const CachedBitmap* source, CachedBitmap* copy);
// Runs the drawing procedure with the port drawing into the bitmap (black
// on white; what is not white ends as set pixels of a 1-bit bitmap).
using CachedBitmapDrawProc = void (*)(ChartArea* area, void* data);
void DrawIntoCachedBitmap(ChartArea* area, CachedBitmap* bitmap, void* data, CachedBitmapDrawProc procedure);
// The smallest rectangle holding every set pixel of a 1-bit bitmap.
Rect InkBounds(const CachedBitmap* bitmap);
void TrimToInk(Rect* rect, const CachedBitmap* bitmap);

// --- Clipboard ---
OSErr GetScrapHandle(FourCharCode type, Handle* handle);
OSErr PutScrapHandle(FourCharCode type, Handle handle);

// --- Current attributes (the selection's, else the area's defaults) ---
#pragma pack(push, 2)
struct CurrentTextStyle {
    int16_t font;
    int16_t size;
    int16_t face;
    int32_t color;
};
#pragma pack(pop)
static_assert(sizeof(CurrentTextStyle) == 10);
void GetCurrentTextStyle(ChartArea* area, CurrentTextStyle* style);
int16_t GetCurrentFont(ChartArea* area);
int16_t GetCurrentSize(ChartArea* area);
int16_t GetCurrentFace(ChartArea* area);
int32_t GetCurrentTextColor(ChartArea* area);
int8_t GetCurrentJustification(ChartArea* area);
void GetCurrentFill(ChartArea* area, uint8_t paint[14]);
int32_t GetCurrentFillColor(ChartArea* area);
void GetCurrentPen(ChartArea* area, uint8_t paint[14]);
int32_t GetCurrentPenColor(ChartArea* area);
int32_t GetCurrentPenWidth(ChartArea* area);
int8_t GetCurrentLineEnds(ChartArea* area);
int32_t GetCurrentCornerRadius(ChartArea* area);

// --- Start-up and shutdown ---
// The machine facts and the component's settings resources, into the
// globals (once, from initialisation).
void ReadMachineFacts();
void ReadComponentSettings();
// Whether the layer has a toolbox routine (all of them, here).
bool TrapAvailable(uint16_t trap);
// Closes every area still open (one note alert when the application left
// offscreen areas of its own), frees the tools' prototypes and the menu
// procedures.
void ReleaseChartAreasAtShutdown();
