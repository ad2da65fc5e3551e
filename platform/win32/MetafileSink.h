// Between the GDI and the metafile writers: a metafile context carries a
// sink, and every call made on that context hands its arguments (logical
// coordinates as given; regions in the context's device coordinates) to the
// sink before the GDI updates the context's state. Only Gdi.cpp and
// Metafiles.cpp include this.
#pragma once

#include "platform/win32/Gdi.h"

#include <memory>
#include <string>
#include <vector>

namespace win32 {

// The calls, numbered as the enhanced-metafile records that hold them; the
// Windows-metafile writer maps each to its own function number.
enum : uint32_t {
    EMR_HEADER = 1,
    EMR_POLYGON = 3,
    EMR_POLYLINE = 4,
    EMR_SETWINDOWEXTEX = 9,
    EMR_SETWINDOWORGEX = 10,
    EMR_SETVIEWPORTEXTEX = 11,
    EMR_SETVIEWPORTORGEX = 12,
    EMR_SETBRUSHORGEX = 13,
    EMR_EOF = 14,
    EMR_SETPIXELV = 15,
    EMR_SETMAPMODE = 17,
    EMR_SETBKMODE = 18,
    EMR_SETPOLYFILLMODE = 19,
    EMR_SETROP2 = 20,
    EMR_SETSTRETCHBLTMODE = 21,
    EMR_SETTEXTALIGN = 22,
    EMR_SETTEXTCOLOR = 24,
    EMR_SETBKCOLOR = 25,
    EMR_OFFSETCLIPRGN = 26,
    EMR_MOVETOEX = 27,
    EMR_EXCLUDECLIPRECT = 29,
    EMR_INTERSECTCLIPRECT = 30,
    EMR_SAVEDC = 33,
    EMR_RESTOREDC = 34,
    EMR_SELECTOBJECT = 37,
    EMR_CREATEPEN = 38,
    EMR_CREATEBRUSHINDIRECT = 39,
    EMR_DELETEOBJECT = 40,
    EMR_ELLIPSE = 42,
    EMR_RECTANGLE = 43,
    EMR_ROUNDRECT = 44,
    EMR_ARC = 45,
    EMR_CHORD = 46,
    EMR_PIE = 47,
    EMR_EXTFLOODFILL = 53,
    EMR_LINETO = 54,
    EMR_FILLRGN = 71,
    EMR_FRAMERGN = 72,
    EMR_INVERTRGN = 73,
    EMR_PAINTRGN = 74,
    EMR_EXTSELECTCLIPRGN = 75,
    EMR_BITBLT = 76,
    EMR_STRETCHBLT = 77,
    EMR_EXTCREATEFONTINDIRECTW = 82,
    EMR_EXTTEXTOUTA = 83,
    EMR_EXTTEXTOUTW = 84,
    EMR_CREATEMONOBRUSH = 93,
    EMR_CREATEDIBPATTERNBRUSHPT = 94,
    EMR_EXTCREATEPEN = 95,
};

class MetafileSink {
public:
    virtual ~MetafileSink() = default;
    // A call of plain numbers: a state (one value), a point (two), a box
    // (four), a round rectangle (six), an arc (eight), SetPixel (x, y,
    // colour), ExtFloodFill (x, y, colour, type), SaveDC (none), RestoreDC
    // (the relative level).
    virtual void Call(uint32_t type, const int32_t* values, int count) = 0;
    virtual void Points(uint32_t type, const POINT* points, int count) = 0;
    virtual void Select(HGDIOBJ object) = 0;
    // The object is being deleted: it leaves the metafile's table.
    virtual void Forget(HGDIOBJ object) = 0;
    // Fill (brush), frame (brush, width, height), invert, paint, or the clip
    // (mode in `a`; no bands and RGN_COPY: no clip).
    virtual void Region(uint32_t type, const BandList* bands, HGDIOBJ brush, int32_t a,
                        int32_t b) = 0;
    // A transfer to the logical box (x, y, width, height) from the device
    // box of `source` (null: none, a pattern operation).
    virtual void Blit(const int32_t destination[4], const Surface* source,
                      const int32_t sourceBox[4], DWORD rop) = 0;
    // A run of text at the logical point: `wide` runs keep their UTF-16
    // characters, the others their ANSI bytes; `advances` (logical, one a
    // character; empty when unknown) the distance from each character to
    // the next; the rectangle counts under ETO_OPAQUE or ETO_CLIPPED.
    struct TextRun {
        int32_t x = 0;
        int32_t y = 0;
        UINT options = 0;
        RECT rect{0, 0, 0, 0};
        bool wide = false;
        std::string bytes;
        std::u16string text;
        std::vector<int32_t> advances;
    };
    virtual void Text(const TextRun& run) = 0;
    // Ends the recording: the bytes of the metafile (empty on failure).
    virtual std::vector<uint8_t> Finish() = 0;
};

// A metafile context over the sink, of the reference context's device
// (null: the screen); its drawing reaches no surface.
HDC NewMetafileContext(std::unique_ptr<MetafileSink> sink, HDC reference, bool enhanced);
MetafileSink* MetafileSinkOf(HDC dc);
// The sink, the context deleted; null for another context.
std::unique_ptr<MetafileSink> TakeMetafileSink(HDC dc);
// A metafile object of the table holding the bytes.
HGDIOBJ NewMetafileObject(std::vector<uint8_t> bytes, bool enhanced);
const std::vector<uint8_t>* MetafileObjectBytes(HGDIOBJ object, bool enhanced);
BOOL DeleteMetafileObject(HGDIOBJ object);
// The 8 × 8 tile of a patterned pen or pattern brush (mono: the 1 bits
// are 0xFFFFFF, the 0 bits 0).
bool GetObjectTile(HGDIOBJ object, uint32_t tile[64], bool& mono);
// Logical points to device points (without a printer page's margin).
BOOL LPtoDP(HDC dc, POINT* points, int count);

} // namespace win32
