// The current port's colours saved and restored, drawing procedures that
// make a picture's bit images transparent or recolour them, and engraving.
#include "engine/forms/looks/Looks.h"
#include "engine/app/EngineStartup.h"
#include "engine/forms/dialogs/Dialogs.h"
#include "engine/forms/model/FormDrawing.h"
#include "engine/services/Printing.h"
#include "engine/util/Drawing.h"
#include "platform/screen/Regions.h"
#include "platform/toolbox/ColorIcons.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {


// The three replacement records, built on first use and kept for the run.
struct BitsRecords {
    bool built = false;
    QDProcs transparent{}, recolor{}, recolorB{};
};
BitsRecords& Records() {
    static BitsRecords records;
    if (!records.built) {
        // Each record starts as the standard set and differs in its bits procedure alone, so a
        // port given one draws text, lines and shapes as before.
        TbxSetStdProcs(&records.transparent);
        TbxSetStdProcs(&records.recolor);
        TbxSetStdProcs(&records.recolorB);
        records.transparent.bitsProc = &TransparentBitsProc;
        records.recolor.bitsProc = &RecolorBitsProc;
        records.recolorB.bitsProc = &RecolorBitsProcB;
        records.built = true;
    }
    return records;
}

// Sets the foreground or the background only if the port does not hold that colour already, which
// spares needless colour changes.
void SetIfDifferent(bool fore, const RGBColor& color) {
    RGBColor present;
    TbxGetPortColors(GetCurrentPort(), fore ? &present : nullptr, fore ? nullptr : &present);
    if (EqualRGB(&present, &color)) return;
    if (fore)
        TbxRGBForeColor(&color);
    else
        TbxRGBBackColor(&color);
}

// Notes the port along with what it held, so that the removal works on this same port even if
// another has become current. The printer port is left as it is, and the removal skips it by the
// same test.
void Install(BitsProcSave* save, QDProcs* procs) {
    save->port = GetCurrentPort();
    save->replaced = nullptr;
    save->hadRecord = true;
    if (save->port == PrinterPort()) return;
    // This must be asked before the swap, because the swap gives a record to a port that had none.
    save->hadRecord = GetPortGrafProcs(save->port) != nullptr;
    save->replaced = SwapPortBitsProc(save->port, procs);
}

// The top two bits of rowBytes are 10 for a pixel map, and the lower 14 are the row's length.
// 0x8050 is thus a pixel map with 80 bytes a row.
bool IsPixMap(const BitMap* map) { return (map->rowBytes & 0xC000) == 0x8000; }

uint8_t High(uint16_t component) { return uint8_t(component >> 8); }

// The tolerance is in steps of 8 bits and must hold for each component by itself, the limit
// included.
bool Near(uint32_t pixel, const RGBColor& color, int tolerance) {
    return std::abs(int((pixel >> 16) & 0xFF) - High(color.red)) <= tolerance &&
           std::abs(int((pixel >> 8) & 0xFF) - High(color.green)) <= tolerance &&
           std::abs(int(pixel & 0xFF) - High(color.blue)) <= tolerance;
}

uint32_t PixelOf(const RGBColor& c) { return (uint32_t(High(c.red)) << 16) | (uint32_t(High(c.green)) << 8) | High(c.blue); }

RGBColor Average(const RGBColor& a, const RGBColor& b) {
    // The sums are made as int, so two components of 65535 add up to 131070 without wrapping.
    return RGBColor{uint16_t((a.red + b.red) / 2), uint16_t((a.green + b.green) / 2), uint16_t((a.blue + b.blue) / 2)};
}

// The rows a recolouring treats: from the map's top to the source
// rectangle's bottom, at most the map's height.
int32_t RowsTreated(const PixMap* map, const Rect* sourceRect) {
    // For a map with rows 0 to 32, a source bottom of 20 treats 20 rows, 50 treats 32, and one
    // above the map's top treats none.
    return std::clamp<int32_t>(sourceRect->bottom - map->bounds.top, 0, map->bounds.bottom - map->bounds.top);
}

int32_t RowWidth(const PixMap* map, int32_t bytesPerPixel) {
    // The width is held to what a row can store: 80 bytes at 4 a pixel allow 20 pixels, even if
    // the bounds claim more.
    return std::min<int32_t>(map->bounds.right - map->bounds.left, (map->rowBytes & 0x3FFF) / bytesPerPixel);
}

// The rule sees and answers 24-bit colours, and each pixel's top byte is kept. Pixels are
// rewritten in the map's own memory; PutTableBack concerns the colour table only.
template <typename Rule> void EachPixel32(PixMap* map, const Rect* sourceRect, Rule rule) {
    const int32_t rowBytes = map->rowBytes & 0x3FFF, width = RowWidth(map, 4);
    for (int32_t y = 0, rows = RowsTreated(map, sourceRect); y < rows; ++y) {
        uint32_t* row = reinterpret_cast<uint32_t*>(map->baseAddr + int64_t(y) * rowBytes);
        for (int32_t x = 0; x < width; ++x)
            row[x] = rule(row[x] & 0xFFFFFF) | (row[x] & 0xFF000000u);
    }
}

// An indexed map's colour table, replaced for the call by a recoloured copy.
template <typename Rule> Handle RecolorTable(PixMap* map, Rule rule) {
    Handle own = map->pmTable;
    Handle copy = own;
    // TbxHandToHand replaces the handle in copy with a duplicate. Without a table, or if the copy
    // fails, the answer is 0 and the map keeps its own colours.
    if (!own || TbxHandToHand(&copy) != noErr) return 0;
    uint8_t* table = reinterpret_cast<uint8_t*>(TbxDeref(copy));
    int32_t size = TbxGetHandleSize(copy);
    if (size >= 8) {
        int32_t seed;
        std::memcpy(&seed, table, 4);
        // A colour table's seed identifies its contents, so the copy needs a new one or it could
        // be taken for the original table.
        ++seed;
        std::memcpy(table, &seed, 4);
        int16_t last;
        std::memcpy(&last, table + 6, 2);
        // The word at offset 6 is the last entry's index, hence the inclusive loop. Entries of 8
        // bytes follow an 8-byte header, with the colour 2 bytes in. The size test stops early: 24
        // bytes allow two entries even if the header says 256.
        for (int32_t i = 0; i <= last && 8 + (i + 1) * 8 <= size; ++i) {
            RGBColor entry;
            std::memcpy(&entry, table + 8 + i * 8 + 2, sizeof entry);
            entry = rule(entry);
            std::memcpy(table + 8 + i * 8 + 2, &entry, sizeof entry);
        }
    }
    map->pmTable = copy;
    // The caller must hand this original to PutTableBack after drawing, which disposes of the copy
    // and puts the original in its place.
    return own;
}

// Compares full 16-bit components, so a tolerance of 1024 equals four steps of an 8-bit component.
bool Within(const RGBColor& a, const RGBColor& b, int tolerance) {
    return std::abs(int(a.red) - b.red) <= tolerance && std::abs(int(a.green) - b.green) <= tolerance &&
           std::abs(int(a.blue) - b.blue) <= tolerance;
}

// 16-bit pixels (5 bits a component): the 32-bit rule with exact matches.
void RecolorPixels16(PixMap* map, const Rect* sourceRect) {
    const StandardColorSet& c = gUtil.StandardColors;
    auto five = [](const RGBColor& color) {
        // The top five bits of each component are packed together: a grey of 0xC0C0 gives 24 three
        // times, or 0x6318.
        return uint16_t(((color.red >> 11) << 10) | ((color.green >> 11) << 5) | (color.blue >> 11));
    };
    const uint16_t face = five(c.FaceGray), text = five(c.AlternateTextColor), shadow = five(c.ShadowGray);
    const uint16_t mid = five(Average(c.ShadowGray, c.FaceGray)), highlight = five(c.HighlightColor);
    const int32_t rowBytes = map->rowBytes & 0x3FFF, width = RowWidth(map, 2);
    for (int32_t y = 0, rows = RowsTreated(map, sourceRect); y < rows; ++y) {
        uint16_t* row = reinterpret_cast<uint16_t*>(map->baseAddr + int64_t(y) * rowBytes);
        for (int32_t x = 0; x < width; ++x) {
            // The top bit is no part of the colour. It is masked for the comparison and kept when
            // the pixel is written.
            uint16_t p = row[x] & 0x7FFF;
            if (p == face) continue;
            row[x] = uint16_t((row[x] & 0x8000) | (p == text || p == shadow ? mid : highlight));
        }
    }
}

void PutTableBack(PixMap* map, Handle own) {
    // A null handle means RecolorTable replaced nothing, so the map's present table is its own and
    // must not be disposed of.
    if (!own) return;
    TbxDisposeHandle(map->pmTable);
    map->pmTable = own;
}

} // namespace

GrafPtr GetCurrentPort() {
    GrafPtr port;
    TbxGetPort(&port);
    return port;
}

void GetPortForeColor(GrafPtr port, RGBColor* color) { TbxGetPortColors(port, color, nullptr); }
void GetPortBackColor(GrafPtr port, RGBColor* color) { TbxGetPortColors(port, nullptr, color); }

bool EqualRGB(const RGBColor* a, const RGBColor* b) {
    return a->red == b->red && a->green == b->green && a->blue == b->blue;
}

void SavePortColors(ColorSaveRecord* save) {
    TbxGetPortColors(GetCurrentPort(), &save->foreground, &save->background);
}

void RestorePortColors(const ColorSaveRecord* save) {
    SetIfDifferent(false, save->background);
    SetIfDifferent(true, save->foreground);
}

bool SaveAndResetColors(ColorSaveRecord* save) {
    // Without colour drawing nothing is saved and the record stays unfilled. RestoreSavedColors
    // tests the same flag, so it must not change between the two calls.
    if (!gEngineStartup.colourDrawing) return false;
    SavePortColors(save);
    SetIfDifferent(false, gUtil.StandardColors.White);
    SetIfDifferent(true, gUtil.StandardColors.DefaultTextColor);
    return true;
}

void RestoreSavedColors(const ColorSaveRecord* save) {
    if (gEngineStartup.colourDrawing) RestorePortColors(save);
}

bool LookIsNotPlain() {
    int8_t kind;
    // A look whose kind can't be told counts as not plain.
    return !CurrentLookKind(&kind) || kind != 0;
}

void SetPortGrafProcs(GrafPtr port, QDProcs* procs) { TbxSetPortGrafProcs(port, procs); }
QDProcs* GetPortGrafProcs(GrafPtr port) { return TbxGetPortGrafProcs(port); }

// A port without a record gets the whole given one, while a port with its own has just the bits
// procedure exchanged. Null can mean either no record or an empty slot, which is why Install notes
// hadRecord separately.
BitsProc SwapPortBitsProc(GrafPtr port, QDProcs* procs) {
    QDProcs* own = GetPortGrafProcs(port);
    if (!own) {
        SetPortGrafProcs(port, procs);
        return nullptr;
    }
    BitsProc previous = own->bitsProc;
    own->bitsProc = procs->bitsProc;
    return previous;
}

void InstallTransparentBitsProc(BitsProcSave* save) { Install(save, &Records().transparent); }
void InstallRecolorBitsProc(BitsProcSave* save) { Install(save, &Records().recolor); }
void InstallRecolorBitsProcB(BitsProcSave* save) { Install(save, &Records().recolorB); }

void RemoveTransparentBitsProc(BitsProcSave* save) {
    if (save->port == PrinterPort()) return;
    // Undoes any of the three installs. A port that had no record loses the shared one entirely;
    // otherwise only the old bits procedure goes back. Nested installs on one port must be removed
    // in reverse order.
    if (!save->hadRecord) {
        SetPortGrafProcs(save->port, nullptr);
        return;
    }
    if (QDProcs* own = GetPortGrafProcs(save->port)) own->bitsProc = save->replaced;
}

void TransparentBitsProc(const BitMap* source, const Rect* sourceRect, const Rect* destinationRect, int16_t,
                         Handle maskRegion) {
    // The mode the caller asked for is dropped: transparent mode leaves out source pixels in the
    // background colour, which is why DrawPictureTransparent sets white first.
    TbxStdBits(source, sourceRect, destinationRect, kTransparentMode, maskRegion);
}

namespace {
// The frame both recolouring procedures share: a pixel map's colours are
// changed by `recolor` (which answers the table it put in place of the
// map's own, if any), the bits go through the standard transfer, and the
// map's own table comes back.
template <typename Recolor>
void RecolorThenTransfer(const BitMap* source, const Rect* sourceRect, const Rect* destinationRect, int16_t mode,
                         Handle maskRegion, Recolor&& recolor) {
    Handle own = 0;
    PixMap* map = nullptr;
    // Plain one-bit maps and empty sources skip the recolouring and go straight to the standard
    // transfer.
    if (source && source->baseAddr && IsPixMap(source)) {
        map = reinterpret_cast<PixMap*>(const_cast<BitMap*>(source));
        own = recolor(map);
    }
    TbxStdBits(source, sourceRect, destinationRect, mode, maskRegion);
    if (map) PutTableBack(map, own);
}
} // namespace

// Reduces an image to three tones: the face grey stays, text and shadow colours become the mean of
// shadow and face, and everything else becomes the highlight. Pixels of 32 and 16 bits are changed
// themselves; other depths go through a recoloured table.
void RecolorBitsProc(const BitMap* source, const Rect* sourceRect, const Rect* destinationRect, int16_t mode,
                     Handle maskRegion) {
    RecolorThenTransfer(source, sourceRect, destinationRect, mode, maskRegion, [&](PixMap* map) -> Handle {
        const StandardColorSet& c = gUtil.StandardColors;
        const RGBColor mid = Average(c.ShadowGray, c.FaceGray);
        if (map->pixelSize == 32) {
            EachPixel32(map, sourceRect, [&](uint32_t p) {
                if (Near(p, c.FaceGray, 5)) return p;
                if (Near(p, c.AlternateTextColor, 5) || Near(p, c.ShadowGray, 5)) return PixelOf(mid);
                return PixelOf(c.HighlightColor);
            });
            return 0;
        }
        if (map->pixelSize == 16) {
            RecolorPixels16(map, sourceRect);
            return 0;
        }
        return RecolorTable(map, [&](RGBColor e) {
            // The face test comes first, so a colour near both the face and the shadow grey stays
            // as it is.
            if (Within(e, c.FaceGray, 1024)) return e;
            if (Within(e, c.AlternateTextColor, 1024) || Within(e, c.ShadowGray, 1024)) return mid;
            return c.HighlightColor;
        });
    });
}

// Changes only what is near the face grey and keeps all other colours. Maps with 16-bit pixels are
// transferred unchanged.
void RecolorBitsProcB(const BitMap* source, const Rect* sourceRect, const Rect* destinationRect, int16_t mode,
                      Handle maskRegion) {
    RecolorThenTransfer(source, sourceRect, destinationRect, mode, maskRegion, [&](PixMap* map) -> Handle {
        const StandardColorSet& c = gUtil.StandardColors;
        if (map->pixelSize == 32) {
            const uint32_t light = PixelOf(Average(c.FaceGray, c.LightColor));
            const uint32_t face = PixelOf(c.FaceGray);
            // Only the upper four bits of each component are compared. With a face of 0xC0C0C0,
            // 0xC7CFC1 matches and 0xBFC0C0 does not.
            EachPixel32(map, sourceRect, [&](uint32_t p) { return (p & 0xF0F0F0) == (face & 0xF0F0F0) ? light : p; });
            return 0;
        }
        if (map->pixelSize == 16) return 0;
        return RecolorTable(map, [&](RGBColor e) {
            // Matching table entries turn pure white here, whereas 32-bit pixels take the mean of
            // the face and light colours.
            return Within(e, c.FaceGray, 2048) ? RGBColor{65535, 65535, 65535} : e;
        });
    });
}

void PlotColorIconRecolored(Rect* rect, Handle icon) {
    if (!icon || TbxGetHandleSize(icon) < int32_t(sizeof(CIcon))) return;
    // Pure greys of a copy of the table take the look's colours.
    const StandardColorSet& c = gUtil.StandardColors;
    Handle own = RecolorTable(&TbxDerefAs<CIcon>(icon)->iconPMap, [&](RGBColor e) {
        if (e.red != e.green || e.green != e.blue) return e;
        if (e.red == 0) return c.AlternateTextColor;
        if (e.red == 65535) return c.HighlightColor;
        // Adding 2048 rounds to the nearest multiple of 4096, so greys from 0xB800 to 0xC7FF count
        // as face grey, and by the next test those from 0x3800 to 0x47FF as shadow.
        if (((e.red + 2048) & 0xF000) == 0xC000) return c.FaceGray;
        if (((e.red + 2048) & 0xF000) == 0x4000) return c.ShadowGray;
        return e;
    });
    PlotColorIcon(rect, icon);
    PutTableBack(&TbxDerefAs<CIcon>(icon)->iconPMap, own);
}

// Redraws what is already in the rectangle as an engraved shape: the contents become a one-bit
// mask, the area is filled with the face colour, and the mask is laid down light and then in
// shadow. The port is left with the standard colours from ResetPortColors, not the caller's.
void EngraveRectContents(const Rect* rect) {
    GrafPtr port = GetCurrentPort();
    // The work reads the port's pixels back, so it is skipped while a picture is recorded, when
    // the port has its own drawing procedures, and in printing.
    if (!port || IsRecordingPicture() || GetPortGrafProcs(port) || IsPrintingToPrinterPort()) return;
    Rect r;
    if (!TbxSectRect(rect, &port->portRect, &r)) return;
    Surface* surface = TbxPortSurface(port);
    if (!surface) return;
    Handle savedClip = TbxNewRgn();
    if (!savedClip) return;
    TbxGetClip(savedClip);
    const int16_t width = int16_t(r.right - r.left), height = int16_t(r.bottom - r.top);
    // Rows are rounded up to whole 16-bit words, so a width of 16 takes 2 bytes and 17 takes 4.
    const int16_t rowBytes = int16_t((width + 15) / 16 * 2);
    Ptr bits = TbxNewPtrClear(int32_t(rowBytes) * height);
    if (!bits) {
        TbxSetClip(savedClip);
        TbxDisposeRgn(savedClip);
        return;
    }
    RGBColor face = gUtil.StandardColors.FaceGray, shadow = gUtil.StandardColors.ShadowGray;
    if (CurrentLookProcedureSelected()) {
        // The look is asked to set its colours for -3 and -2, which are then read back from the
        // port: foreground as shadow, background as face. With no look procedure selected the
        // standard greys remain.
        SetLookColors(-3, -2, nullptr);
        TbxGetPortColors(port, &shadow, &face);
    }
    ResetPortColors();
    RGBColor fore, back;
    TbxGetPortColors(port, &fore, &back);
    // The contents as a mask: every pixel other than the background is set.
    // (This layer's transfers only go into ports, so the mask is read from
    // the port's pixels.)
    const uint32_t background = PixelOf(back);
    // The mask has to be complete before the area is erased below, as it is taken from the same
    // pixels.
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            // Surface positions count from the port rectangle's corner: with r.left at 30,
            // portRect.left at 10 and x at 5, the pixel read is 25. In the mask, x = 10 sets 0x20
            // in byte 1.
            int32_t sx = r.left - port->portRect.left + x, sy = r.top - port->portRect.top + y;
            if (surface->Contains(sx, sy) && surface->At(sx, sy) != background)
                bits[y * rowBytes + x / 8] = uint8_t(bits[y * rowBytes + x / 8] | (0x80 >> (x % 8)));
        }
    // Within the caller's clip: the rectangle may reach past it.
    if (Handle limit = TbxNewRgn()) {
        TbxRectRgn(limit, &r);
        TbxSectRgn(savedClip, limit, limit);
        TbxSetClip(limit);
        TbxDisposeRgn(limit);
    }
    TbxRGBBackColor(&face);
    TbxEraseRect(&r);
    // The background goes back to white before the transfers, because kSrcBic paints set mask bits
    // in the background colour.
    TbxRGBBackColor(&back);
    BitMap mask{bits, rowBytes, Rect{0, 0, height, width}};
    const Rect whole{0, 0, height, width};
    Rect moved = r;
    TbxOffsetRect(&moved, 1, 1);
    // The light copy one pixel down and to the right must come first. The shadow copy at the
    // original place then covers all but its lower right edge, and that rim makes the shape look
    // cut in.
    TbxCopyBits(&mask, &port->portBits, &whole, &moved, kSrcBic, 0);
    TbxCopyBits(&mask, &port->portBits, &whole, &r, kSrcBic, 0);
    TbxRGBForeColor(&shadow);
    TbxCopyBits(&mask, &port->portBits, &whole, &r, kSrcOr, 0);
    TbxRGBForeColor(&fore);
    TbxDisposePtr(bits);
    TbxSetClip(savedClip);
    TbxDisposeRgn(savedClip);
}
