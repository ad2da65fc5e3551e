// The GDI: device contexts and drawing objects over the software screen.
//
// Every object (pen, brush, font, bitmap, region, palette, context) is a
// number from one table: entry × 4, never an address. The stock objects
// come first and are never deleted; DeleteObject of one answers TRUE and
// does nothing. GdiLiveObjectCount lets tests see that nothing leaked.
//
// A context draws on a Surface (Surface.h): a toolbox port's (made by the
// toolbox layer through CreateSurfaceDC), a memory context's selected bitmap
// (a 1 × 1 stock bitmap until one is selected), a DIB section's pixels, a
// printer page made by CreateDCA, or none at all (an information context,
// whose drawing calls do nothing). Colours are COLORREFs (0x00BBGGRR); the
// palette-relative flag 0x02000000 is ignored when drawing.
//
// Every drawing call appends one line to the drawing recorder when a test
// has switched it on, with its arguments as given ("Rectangle 5 5 16 16").
#pragma once

#include "platform/screen/Regions.h"
#include "platform/screen/Surface.h"
#include "platform/win32/Fonts.h"
#include "platform/win32/Printing.h"
#include "platform/win32/Types.h"

namespace win32 {

using HGDIOBJ = void*;
struct HPEN__;
using HPEN = HPEN__*;
struct HBRUSH__;
using HBRUSH = HBRUSH__*;
struct HFONT__;
using HFONT = HFONT__*;
struct HBITMAP__;
using HBITMAP = HBITMAP__*;
struct HRGN__;
using HRGN = HRGN__*;
struct HPALETTE__;
using HPALETTE = HPALETTE__*;
using COLORREF = DWORD;
using UINT = unsigned int;

constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) {
    return COLORREF(r) | COLORREF(g) << 8 | COLORREF(b) << 16;
}
constexpr COLORREF PALETTERGB(BYTE r, BYTE g, BYTE b) {
    return 0x02000000 | RGB(r, g, b);
}
constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;

// Stock objects.
enum : int {
    WHITE_BRUSH = 0,
    LTGRAY_BRUSH = 1,
    GRAY_BRUSH = 2,
    DKGRAY_BRUSH = 3,
    BLACK_BRUSH = 4,
    NULL_BRUSH = 5,
    HOLLOW_BRUSH = NULL_BRUSH,
    WHITE_PEN = 6,
    BLACK_PEN = 7,
    NULL_PEN = 8,
    OEM_FIXED_FONT = 10,
    ANSI_FIXED_FONT = 11,
    ANSI_VAR_FONT = 12,
    SYSTEM_FONT = 13,
    DEVICE_DEFAULT_FONT = 14,
    DEFAULT_PALETTE = 15,
    SYSTEM_FIXED_FONT = 16,
    DEFAULT_GUI_FONT = 17,
};
HGDIOBJ GetStockObject(int index);

// Object kinds (GetObjectType).
enum : DWORD {
    OBJ_PEN = 1,
    OBJ_BRUSH = 2,
    OBJ_DC = 3,
    OBJ_PAL = 5,
    OBJ_FONT = 6,
    OBJ_BITMAP = 7,
    OBJ_REGION = 8,
    OBJ_MEMDC = 10,
    OBJ_ENHMETADC = 12,
    OBJ_ENHMETAFILE = 13
};
DWORD GetObjectType(HGDIOBJ object);
// Objects alive now, stock objects left out (tests).
int32_t GdiLiveObjectCount();

// --- Pens and brushes ---
enum : DWORD {
    PS_SOLID = 0,
    PS_DASH = 1,
    PS_DOT = 2,
    PS_DASHDOT = 3,
    PS_DASHDOTDOT = 4,
    PS_NULL = 5,
    PS_INSIDEFRAME = 6,
    PS_STYLE_MASK = 0xF,
    PS_ENDCAP_ROUND = 0,
    PS_ENDCAP_SQUARE = 0x100,
    PS_ENDCAP_FLAT = 0x200,
    PS_ENDCAP_MASK = 0xF00,
    PS_JOIN_ROUND = 0,
    PS_JOIN_BEVEL = 0x1000,
    PS_JOIN_MITER = 0x2000,
    PS_COSMETIC = 0,
    PS_GEOMETRIC = 0x10000,
    PS_TYPE_MASK = 0xF0000,
};
enum : UINT { BS_SOLID = 0, BS_NULL = 1, BS_HOLLOW = 1, BS_HATCHED = 2, BS_PATTERN = 3 };
enum : int {
    HS_HORIZONTAL = 0,
    HS_VERTICAL = 1,
    HS_FDIAGONAL = 2,
    HS_BDIAGONAL = 3,
    HS_CROSS = 4,
    HS_DIAGCROSS = 5
};

struct LOGBRUSH {
    UINT lbStyle;
    COLORREF lbColor;
    uintptr_t lbHatch; // the hatch style, or the pattern bitmap of BS_PATTERN
};
struct LOGPEN {
    UINT lopnStyle;
    POINT lopnWidth;
    COLORREF lopnColor;
};
struct EXTLOGPEN {
    DWORD elpPenStyle;
    DWORD elpWidth;
    UINT elpBrushStyle;
    COLORREF elpColor;
    uintptr_t elpHatch;
};

// A cosmetic pen of one pixel with PS_DASH, PS_DOT, PS_DASHDOT or
// PS_DASHDOTDOT draws its dashes from each line's start, the gaps in the
// background colour when the background mode is OPAQUE.
HPEN CreatePen(int style, int width, COLORREF color);
// A geometric pen (any width, its ends and joins by the style) or a
// cosmetic one; with BS_PATTERN the pen paints the bitmap's pattern.
HPEN ExtCreatePen(DWORD style, DWORD width, const LOGBRUSH* brush, DWORD styleCount,
                  const DWORD* styles);
HBRUSH CreateSolidBrush(COLORREF color);
HBRUSH CreateHatchBrush(int hatch, COLORREF color);
// Copies the bitmap's top-left 8 × 8 pixels: a monochrome one paints its 0
// bits in the context's text colour and its 1 bits in the background colour.
HBRUSH CreatePatternBrush(HBITMAP bitmap);
HBRUSH CreateBrushIndirect(const LOGBRUSH* brush);
// The object's description (LOGPEN, EXTLOGPEN for an extended pen, LOGBRUSH,
// BITMAP, LOGFONTA, a palette's entry count as a WORD); bytes written, 0 for an unknown object or a
// short buffer.
int GetObjectA(HGDIOBJ object, int size, void* buffer);
BOOL DeleteObject(HGDIOBJ object);
HFONT CreateFontIndirectA(const LOGFONTA* font);

// --- Bitmaps ---
struct BITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    void* bmBits;
};
struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight; // negative: rows top down
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};
constexpr DWORD BI_RGB = 0;
constexpr UINT DIB_RGB_COLORS = 0;

// A bitmap of the depth (1 or 32; others are stored as 32) with the rows
// given (word-aligned, as BITMAP describes them), or cleared.
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
// CreateBitmap of the description (its bmBits rows, bmWidthBytes apart).
HBITMAP CreateBitmapIndirect(const BITMAP* bitmap);
constexpr DWORD CBM_INIT = 4;
// A bitmap compatible with the context of the header's size, with CBM_INIT
// its pixels from the DIB (`bits`, `info`); null for a form not read.
HBITMAP CreateDIBitmap(HDC dc, const BITMAPINFOHEADER* header, DWORD init, const void* bits,
                       const BITMAPINFO* info, UINT usage);
// A section whose bits (*bits) are the pixels the context draws: 32-bit
// top-down sections share their buffer with the surface; other depths and
// bottom-up rows are converted before and after each drawing call.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                         DWORD offset);
// Rows of a bitmap in the DIB form the header asks (depth 1, 4, 8, 24, 32);
// with null bits fills in the header's size. Rows copied, 0 on failure.
int GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, void* bits, BITMAPINFO* info,
              UINT usage);
int SetDIBitsToDevice(HDC dc, int x, int y, DWORD width, DWORD height, int sx, int sy, UINT start,
                      UINT lines, const void* bits, const BITMAPINFO* info, UINT usage);
int StretchDIBits(HDC dc, int x, int y, int width, int height, int sx, int sy, int sw, int sh,
                  const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop);

// --- Contexts ---
// A memory context (its 1 × 1 monochrome stock bitmap selected) of the
// context's kind of device (the screen for null).
HDC CreateCompatibleDC(HDC dc);
// A printer page context: "Page Printer" (or null) with the device mode's
// orientation; a surface of the whole sheet, device (0, 0) at the printable
// area's corner. Null for any other device.
HDC CreateDCA(LPCSTR driver, LPCSTR device, LPCSTR port, const DEVMODEA* mode);
// A context over a surface the caller owns (the toolbox layer's ports); the
// caller deletes it with DeleteDC before the surface goes.
HDC CreateSurfaceDC(Surface* surface);
// The context's drawing surface (null for an information context).
Surface* GetDCSurface(HDC dc);
// A region (device coordinates) that limits every drawing of the context on
// top of its clipping region: the toolbox layer's port clip. Null: none.
void SetDCSystemClip(HDC dc, const BandList* clip);
// Makes a memory context stand for a palette device (NUMCOLORS 256), for tests.
void SetDCPaletteDevice(HDC dc, bool palette);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
HGDIOBJ GetCurrentObject(HDC dc, UINT kind);
int SaveDC(HDC dc);
BOOL RestoreDC(HDC dc, int saved);
BOOL GdiFlush();

enum : int {
    HORZSIZE = 4,
    VERTSIZE = 6,
    HORZRES = 8,
    VERTRES = 10,
    BITSPIXEL = 12,
    PLANES = 14,
    NUMCOLORS = 24,
    RASTERCAPS = 38,
    LOGPIXELSX = 88,
    LOGPIXELSY = 90,
    SIZEPALETTE = 104,
    PHYSICALWIDTH = 110,
    PHYSICALHEIGHT = 111,
    PHYSICALOFFSETX = 112,
    PHYSICALOFFSETY = 113,
    TECHNOLOGY = 2,
};
enum : int { DT_RASDISPLAY = 1, DT_RASPRINTER = 2, DT_METAFILE = 5 };
int GetDeviceCaps(HDC dc, int index);

// State.
enum : int {
    R2_BLACK = 1,
    R2_NOT = 6,
    R2_XORPEN = 7,
    R2_MASKPEN = 9,
    R2_NOTXORPEN = 10,
    R2_MERGENOTPEN = 12,
    R2_COPYPEN = 13,
    R2_WHITE = 16
};
enum : int { TRANSPARENT = 1, OPAQUE = 2 };
enum : UINT {
    TA_NOUPDATECP = 0,
    TA_UPDATECP = 1,
    TA_LEFT = 0,
    TA_RIGHT = 2,
    TA_CENTER = 6,
    TA_TOP = 0,
    TA_BOTTOM = 8,
    TA_BASELINE = 24
};
enum : int { BLACKONWHITE = 1, WHITEONBLACK = 2, COLORONCOLOR = 3, HALFTONE = 4 };
enum : int { MM_TEXT = 1, MM_ANISOTROPIC = 8 };
enum : int { GM_COMPATIBLE = 1, GM_ADVANCED = 2 };
int SetROP2(HDC dc, int mode);
int GetROP2(HDC dc);
int SetBkMode(HDC dc, int mode);
int GetBkMode(HDC dc);
COLORREF SetBkColor(HDC dc, COLORREF color);
COLORREF GetBkColor(HDC dc);
COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF GetTextColor(HDC dc);
UINT SetTextAlign(HDC dc, UINT align);
UINT GetTextAlign(HDC dc);
int SetStretchBltMode(HDC dc, int mode);
int SetMapMode(HDC dc, int mode);
int SetGraphicsMode(HDC dc, int mode);
BOOL SetWindowOrgEx(HDC dc, int x, int y, POINT* old);
BOOL SetWindowExtEx(HDC dc, int x, int y, POINT* old);
BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* old);
BOOL SetViewportExtEx(HDC dc, int x, int y, POINT* old);
BOOL SetBrushOrgEx(HDC dc, int x, int y, POINT* old);

// --- Drawing (logical coordinates; right and bottom exclusive) ---
BOOL MoveToEx(HDC dc, int x, int y, POINT* old);
BOOL LineTo(HDC dc, int x, int y);
BOOL Polyline(HDC dc, const POINT* points, int count);
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);
BOOL Ellipse(HDC dc, int left, int top, int right, int bottom);
BOOL RoundRect(HDC dc, int left, int top, int right, int bottom, int width, int height);
enum : int { ALTERNATE = 1, WINDING = 2 };
int SetPolyFillMode(HDC dc, int mode);
BOOL Polygon(HDC dc, const POINT* points, int count);
// The arc of the box's ellipse from the ray towards (x3, y3) counterclockwise
// to the ray towards (x4, y4); Pie closes it to the centre, Chord across.
BOOL Arc(HDC dc, int left, int top, int right, int bottom, int x3, int y3, int x4, int y4);
BOOL Pie(HDC dc, int left, int top, int right, int bottom, int x3, int y3, int x4, int y4);
BOOL Chord(HDC dc, int left, int top, int right, int bottom, int x3, int y3, int x4, int y4);
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
int FrameRect(HDC dc, const RECT* rect, HBRUSH brush);
BOOL InvertRect(HDC dc, const RECT* rect);
// Inside the rectangle and the clip, every pixel of the key colour becomes
// `match` and every other pixel `other`, in one pass over the pixels. False,
// with nothing drawn, for a context that records into a metafile or while
// drawing calls are recorded: the caller composes the same pixels from
// ordinary transfers there, so what is recorded stays those transfers.
bool ReplaceColorsInRect(HDC dc, const RECT* rect, COLORREF key, COLORREF match, COLORREF other);
COLORREF SetPixel(HDC dc, int x, int y, COLORREF color);
COLORREF GetPixel(HDC dc, int x, int y);
enum : UINT { FLOODFILLBORDER = 0, FLOODFILLSURFACE = 1 };
BOOL ExtFloodFill(HDC dc, int x, int y, COLORREF color, UINT type);
using LINEDDAPROC = void (*)(int x, int y, LPARAM data);
BOOL LineDDA(int x0, int y0, int x1, int y1, LINEDDAPROC proc, LPARAM data);
BOOL BitBlt(HDC dc, int x, int y, int width, int height, HDC source, int sx, int sy, DWORD rop);
BOOL StretchBlt(HDC dc, int x, int y, int width, int height, HDC source, int sx, int sy, int sw,
                int sh, DWORD rop);
BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop);
enum : DWORD {
    SRCCOPY = 0x00CC0020,
    SRCPAINT = 0x00EE0086,
    SRCAND = 0x008800C6,
    SRCINVERT = 0x00660046,
    SRCERASE = 0x00440328,
    NOTSRCCOPY = 0x00330008,
    NOTSRCERASE = 0x001100A6,
    MERGECOPY = 0x00C000CA,
    MERGEPAINT = 0x00BB0226,
    PATCOPY = 0x00F00021,
    PATPAINT = 0x00FB0A09,
    PATINVERT = 0x005A0049,
    DSTINVERT = 0x00550009,
    BLACKNESS = 0x00000042,
    WHITENESS = 0x00FF0062,
};

// --- Text (GdiText.cpp) ---
// The selected font draws with its family's DejaVu face (Fonts.h; unknown
// names with DejaVu Sans): a negative height is the em in logical units, a
// positive one the cell (ascent + descent), 0 a 16-unit cell; weight 600 or
// more is bold. Escapement (tenths of a degree, counter-clockwise) turns
// the scalable families only: the raster ones ("System", "MS Sans Serif",
// "Courier") draw upright, as their bitmaps cannot turn. ANSI text is code
// page 1252. A face whose file is missing measures 0 and draws nothing, and
// the call answers FALSE (TextFaceError says why).
struct SIZE {
    LONG cx;
    LONG cy;
};
struct LOGFONTW {
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    WCHAR lfFaceName[32];
};
// The wide record is kept as the ANSI one (the name in code page 1252).
HFONT CreateFontIndirectW(const LOGFONTW* font);
// tmPitchAndFamily's low bits: TMPF_FIXED_PITCH set means variable pitch.
constexpr BYTE TMPF_FIXED_PITCH = 0x01, TMPF_VECTOR = 0x02, TMPF_TRUETYPE = 0x04;
// Metrics of the selected font in logical units: ascent, descent and the
// external leading from the face, the internal leading the cell less the em;
// TMPF_TRUETYPE for the scalable families.
BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* metrics);
// The same metrics; the characters are those of code page 1252 in UTF-16
// (all below 0x100, so the same numbers).
BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* metrics);
// Extents in logical units: the advance of the text and the cell height.
// Each call is recorded ("GetTextExtentPoint32W 3"), so tests see measuring.
BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int count, SIZE* size);
BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, SIZE* size);
BOOL GetTextExtentPointA(HDC dc, LPCSTR text, int count, SIZE* size);
// `extents[i]` (when given) the extent of the first i + 1 characters, and
// `fit` (when given) how many characters fit in maxExtent.
BOOL GetTextExtentExPointA(HDC dc, LPCSTR text, int count, int maxExtent, int* fit, int* extents,
                           SIZE* size);
BOOL GetTextExtentExPointW(HDC dc, LPCWSTR text, int count, int maxExtent, int* fit,
                           int* extents, SIZE* size);
// Text at (x, y), or at the current position under TA_UPDATECP (which then
// moves past the text), placed by the alignment's horizontal (left, right,
// centre) and vertical (top, baseline, bottom) reference; in OPAQUE mode
// the text's cell is filled with the background colour first. Recorded with
// the text as UTF-8 ("TextOutA 5 10 Hello").
BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int count);
BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int count);
constexpr UINT ETO_OPAQUE = 0x0002, ETO_CLIPPED = 0x0004;
// ETO_OPAQUE fills the rectangle with the background colour; ETO_CLIPPED
// keeps the text inside it. `advances` (when given) moves the pen by each
// value instead of the glyph's own advance; the values are recorded after
// "dx" ("ExtTextOutW 0 10 0 abc dx 2 1 2").
BOOL ExtTextOutA(HDC dc, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT count,
                 const int* advances);
BOOL ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count,
                 const int* advances);
// No lead bytes: code page 1252 is a single-byte page.
BOOL IsDBCSLeadByte(BYTE byte);
// a × b / c rounded half away from zero, without overflow; -1 when c is 0.
int MulDiv(int a, int b, int c);

// --- Regions (device coordinates) ---
enum : int { ERROR = 0, NULLREGION = 1, SIMPLEREGION = 2, COMPLEXREGION = 3 };
enum : int { RGN_AND = 1, RGN_OR = 2, RGN_XOR = 3, RGN_DIFF = 4, RGN_COPY = 5 };
HRGN CreateRectRgn(int left, int top, int right, int bottom);
HRGN CreateRectRgnIndirect(const RECT* rect);
HRGN CreateEllipticRgn(int left, int top, int right, int bottom);
HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int width, int height);
HRGN CreatePolygonRgn(const POINT* points, int count, int mode);
int CombineRgn(HRGN destination, HRGN a, HRGN b, int mode);
BOOL SetRectRgn(HRGN region, int left, int top, int right, int bottom);
int OffsetRgn(HRGN region, int dx, int dy);
int GetRgnBox(HRGN region, RECT* box);
BOOL PtInRegion(HRGN region, int x, int y);
BOOL RectInRegion(HRGN region, const RECT* rect);
BOOL EqualRgn(HRGN a, HRGN b);
// The RGNDATA form (Regions.h); with a null buffer or one too small the
// size needed (0 for a bad region).
DWORD GetRegionData(HRGN region, DWORD size, void* data);
// Null (and no object) unless the data is well formed and its count, sizes
// and total agree with `size`.
HRGN ExtCreateRegion(const void* transform, DWORD size, const void* data);
BOOL FillRgn(HDC dc, HRGN region, HBRUSH brush);
BOOL PaintRgn(HDC dc, HRGN region);
BOOL FrameRgn(HDC dc, HRGN region, HBRUSH brush, int width, int height);
BOOL InvertRgn(HDC dc, HRGN region);
// The region's bands (tests and the toolbox layer); false for no region.
bool GetRegionBands(HRGN region, BandList& bands);
HRGN CreateRegionFromBands(const BandList& bands);

// --- Clipping ---
// 0 with no clipping region (the region is left alone), 1 with a copy.
// Moves the pixels of the scroll rectangle (the whole surface when null)
// by (dx, dy), within the clip rectangle and the context's clip region; the
// area left uncovered comes back in `update` and its box in `updateRect`
// (either may be null). Logical coordinates of an unmapped context.
BOOL ScrollDC(HDC dc, int dx, int dy, const RECT* scroll, const RECT* clip, HRGN update, RECT* updateRect);
int GetClipRgn(HDC dc, HRGN region);
int SelectClipRgn(HDC dc, HRGN region);
int ExtSelectClipRgn(HDC dc, HRGN region, int mode);
int IntersectClipRect(HDC dc, int left, int top, int right, int bottom);
int ExcludeClipRect(HDC dc, int left, int top, int right, int bottom);
int OffsetClipRgn(HDC dc, int dx, int dy);
int GetClipBox(HDC dc, RECT* box);
BOOL RectVisible(HDC dc, const RECT* rect);
BOOL PtVisible(HDC dc, int x, int y);

// --- Palettes ---
// Colours are drawn as they are (every surface has 32 bits); a palette only
// answers for its entries and marks what a palette device would show.
struct PALETTEENTRY {
    BYTE peRed;
    BYTE peGreen;
    BYTE peBlue;
    BYTE peFlags;
};
struct LOGPALETTE {
    WORD palVersion; // 0x300
    WORD palNumEntries;
    PALETTEENTRY palPalEntry[1];
};
enum : int { RC_PALETTE = 0x100 };
// Null for no entries, more than 256 or another version.
HPALETTE CreatePalette(const LOGPALETTE* palette);
// The context's previous palette (null for a bad context or palette).
HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL background);
// The entries mapped into the device: 0 here, where every colour shows.
UINT RealizePalette(HDC dc);
// Entries copied (the count with null entries); 0 for a bad palette.
UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries);

// Tests: deletes every object and context and starts the table afresh.
void ResetGdi();

} // namespace win32
