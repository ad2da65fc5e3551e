// The font families the screen and the default printer offer, and their
// enumeration (EnumFontFamiliesA).
//
// Text is drawn with the DejaVu faces every machine has; each family here
// names the face it is drawn with, under the family names the engine and its
// forms use. Every device context (the screen's and the printer's) lists the
// same families. "System", "MS Sans Serif" and "Courier" are raster families
// (output precision 1, RASTER_FONTTYPE), the others scalable (output
// precision 3, TRUETYPE_FONTTYPE). The toolbox font numbers (TbxGetFNum,
// TbxGetFontName) come from the same table.
#pragma once

#include "platform/win32/Types.h"

namespace win32 {

struct LOGFONTA {
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision; // offset 24: 1 for a raster family, 3 for a scalable one
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    char lfFaceName[32];
};

// The record each enumeration step passes (as its LOGFONTA argument): the
// logical font, the full name and the style name; 156 bytes, no addresses.
struct ENUMLOGFONTA {
    LOGFONTA elfLogFont;
    BYTE elfFullName[64];
    BYTE elfStyle[32];
};
static_assert(sizeof(ENUMLOGFONTA) == 156, "the framework copies 156-byte records");

struct TEXTMETRICA {
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    BYTE tmFirstChar;
    BYTE tmLastChar;
    BYTE tmDefaultChar;
    BYTE tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
};

// The wide record: the same metrics, its four characters UTF-16.
struct TEXTMETRICW {
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    WCHAR tmFirstChar;
    WCHAR tmLastChar;
    WCHAR tmDefaultChar;
    WCHAR tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
};

constexpr DWORD RASTER_FONTTYPE = 0x0001;
constexpr DWORD TRUETYPE_FONTTYPE = 0x0004;

constexpr BYTE OUT_STRING_PRECIS = 1;
constexpr BYTE OUT_STROKE_PRECIS = 3;

using FONTENUMPROCA = int (*)(const LOGFONTA* font, const TEXTMETRICA* metrics, DWORD fontType,
                              LPARAM data);

// Calls proc once for each family (family null) or for the named family only
// (ignoring case), in the order of the table below, stopping when proc
// answers 0. Answers proc's last answer (1 when it was never called). The
// device context is not read: every device offers the same families.
int EnumFontFamiliesA(HDC dc, LPCSTR family, FONTENUMPROCA proc, LPARAM data);

// One family of the table.
struct FontFamily {
    const char* name;    // the family name callers use
    const char* face;    // the DejaVu family that draws it
    bool raster;         // listed as a raster family
    BYTE pitchAndFamily; // LOGFONTA's pitch-and-family byte
    int16_t toolboxNumber;
};

// The table: "System" (0), "Arial" (1), "Times New Roman" (2), "MS Sans
// Serif" (3), "Courier New" (4), "Courier" (5), with their toolbox numbers.
int CountFontFamilies();
const FontFamily& FontFamilyAt(int index);
// The family of a name (ignoring case) or of a toolbox number; null when none.
const FontFamily* FindFontFamily(LPCSTR name);
const FontFamily* FindFontFamilyByNumber(int16_t number);

} // namespace win32
