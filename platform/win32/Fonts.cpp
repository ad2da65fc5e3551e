/*
 * Keeps one fixed table of font families and answers every question about fonts from it.
 * Enumeration walks the table in order, builds a fresh record and metrics for each family that
 * matches and hands them to the caller's procedure. The lookups by name or number return pointers
 * into the same table, so they stay valid for the life of the program and need no freeing.
 */
#include "platform/win32/Fonts.h"

#include <strings.h>

#include <cstring>

namespace win32 {

namespace {

constexpr BYTE kSwiss = 0x20, kRoman = 0x10, kModern = 0x30;
constexpr BYTE kVariable = 2, kFixed = 1;

const FontFamily kFamilies[] = {
    {"System", "DejaVu Sans", true, kSwiss | kVariable, 0},
    {"Arial", "DejaVu Sans", false, kSwiss | kVariable, 1},
    {"Times New Roman", "DejaVu Serif", false, kRoman | kVariable, 2},
    {"MS Sans Serif", "DejaVu Sans", true, kSwiss | kVariable, 3},
    {"Courier New", "DejaVu Sans Mono", false, kModern | kFixed, 4},
    {"Courier", "DejaVu Sans Mono", true, kModern | kFixed, 5},
};
constexpr int kFamilyCount = int(sizeof kFamilies / sizeof kFamilies[0]);

// The last byte is set by hand because strncpy leaves no zero when the name fills the room. room
// must be at least 1.
void CopyName(char* to, size_t room, const char* from) {
    std::strncpy(to, from, room - 1);
    to[room - 1] = 0;
}

// The record and metrics of a family at its default size (16 pixels).
void Describe(const FontFamily& f, ENUMLOGFONTA& record, TEXTMETRICA& metrics) {
    std::memset(&record, 0, sizeof record);
    LOGFONTA& lf = record.elfLogFont;
    lf.lfHeight = 16;
    lf.lfWidth = f.pitchAndFamily & kFixed ? 10 : 7;
    lf.lfWeight = 400;
    lf.lfCharSet = 0; // ANSI
    lf.lfOutPrecision = f.raster ? OUT_STRING_PRECIS : OUT_STROKE_PRECIS;
    lf.lfClipPrecision = 2;
    lf.lfQuality = 1;
    lf.lfPitchAndFamily = f.pitchAndFamily;
    CopyName(lf.lfFaceName, sizeof lf.lfFaceName, f.name);
    CopyName(reinterpret_cast<char*>(record.elfFullName), sizeof record.elfFullName, f.name);
    CopyName(reinterpret_cast<char*>(record.elfStyle), sizeof record.elfStyle, "Regular");
    std::memset(&metrics, 0, sizeof metrics);
    metrics.tmHeight = 16;
    metrics.tmAscent = 13;
    metrics.tmDescent = 3;
    metrics.tmInternalLeading = 3;
    metrics.tmAveCharWidth = lf.lfWidth;
    metrics.tmMaxCharWidth = 2 * lf.lfWidth;
    metrics.tmWeight = 400;
    metrics.tmDigitizedAspectX = metrics.tmDigitizedAspectY = 96;
    metrics.tmFirstChar = 32;
    metrics.tmLastChar = 255;
    metrics.tmDefaultChar = 31;
    metrics.tmBreakChar = 32;
    // The low pitch bits of the table are replaced here: Arial's 0x22 becomes 0x20 | 0x06 = 0x26,
    // while the raster Courier's 0x31 becomes 0x30.
    metrics.tmPitchAndFamily = BYTE((f.pitchAndFamily & 0xF0) | (f.raster ? 0 : 0x04 | 0x02));
}

} // namespace

int EnumFontFamiliesA(HDC, LPCSTR family, FONTENUMPROCA proc, LPARAM data) {
    int answer = 1;
    if (!proc) return 0;
    for (const FontFamily& f : kFamilies) {
        if (family && strcasecmp(family, f.name) != 0) continue;
        ENUMLOGFONTA record;
        TEXTMETRICA metrics;
        // Record and metrics live only for this step, so proc must copy whatever it wants to keep.
        Describe(f, record, metrics);
        answer = proc(&record.elfLogFont, &metrics, f.raster ? RASTER_FONTTYPE : TRUETYPE_FONTTYPE,
                      data);
        if (answer == 0) break;
    }
    return answer;
}

int CountFontFamilies() {
    return kFamilyCount;
}

// The index is not checked: it must lie from 0 to CountFontFamilies() - 1.
const FontFamily& FontFamilyAt(int index) {
    return kFamilies[index];
}

const FontFamily* FindFontFamily(LPCSTR name) {
    if (!name) return nullptr;
    for (const FontFamily& f : kFamilies)
        if (strcasecmp(name, f.name) == 0) return &f;
    return nullptr;
}

const FontFamily* FindFontFamilyByNumber(int16_t number) {
    for (const FontFamily& f : kFamilies)
        if (f.toolboxNumber == number) return &f;
    return nullptr;
}

} // namespace win32
