/*
 * Points the common graphics port at other targets: an off-screen buffer copied back to the
 * attached DC, an enhanced metafile being recorded, a DIB section that can be written out as PICT
 * data, and a 1 × 1 memory bitmap. Buffering swaps hdc for a memory DC while attachedDc stays put;
 * what undoes the swap lies on selectedObjectStack and clipStack, so each flush or cancel must
 * take off what the begin put there. A recording ends in CloseMetafile, by whichever route. The
 * bitmap ports reselect the displaced bitmap before deleting their own.
 */
#include "framework/graphics/PortVariants.h"
#include "framework/graphics/EnhMetafilePicture.h"
#include "framework/graphics/PictureShape.h"

#include "framework/views/Pane.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/PictureRecording.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace win32;

// --- DevicePort ---

namespace {
// As many saved-clip regions as the port keeps after RestoreClip.
constexpr size_t kKeptClipRegions = 16;
} // namespace

// Drawing still in the buffer is dropped, not copied out; only the memory DC, its bitmap and the
// saved clip are dealt with.
DevicePort::~DevicePort() {
    if (IsBuffering()) CancelBuffering();
}

// Takes the nine values off in the reverse of PushBuffer's order; a field added to one needs its
// mirrored place in the other.
DevicePort::Buffer DevicePort::PopBuffer() {
    Buffer b;
    b.y = selectedObjectStack.Pop();
    b.x = selectedObjectStack.Pop();
    b.padY = selectedObjectStack.Pop();
    b.padX = selectedObjectStack.Pop();
    b.height = selectedObjectStack.Pop();
    b.width = selectedObjectStack.Pop();
    b.pane = selectedObjectStack.Pop();
    b.bitmap = selectedObjectStack.Pop();
    b.palette = selectedObjectStack.Pop();
    return b;
}

void DevicePort::PushBuffer(const Buffer& b) {
    for (intptr_t v : {b.palette, b.bitmap, b.pane, b.width, b.height, b.padX, b.padY, b.x, b.y})
        selectedObjectStack.Push(v);
}

// Buffers do not nest: a call while one is active does nothing. When the DC or bitmap cannot be
// made, the return comes before the clip, origin and stacks are touched, so drawing simply goes on
// unbuffered.
void DevicePort::BeginBuffering(Pane* pane) {
    if (IsBuffering() || !pane || !attachedDc) return;
    int32_t x = 0, y = 0;
    pane->GetLocation(&x, &y);
    // The bitmap starts on the window's 8-pixel grid, up to 7 pixels left of
    // and above the pane: a pattern brush, laid from the bitmap's (0, 0),
    // then lies as it does in the window.
    int32_t padX = x & 7, padY = y & 7;
    textRemainder = 0;
    GdiFlush();
    HDC memory = CreateCompatibleDC(attachedDc);
    if (!memory) return;
    HBITMAP bitmap = CreateCompatibleBitmap(attachedDc, pane->width + padX, pane->height + padY);
    if (!bitmap) {
        DeleteDC(memory);
        return;
    }
    ::win32::SetTextAlign(memory, TA_BASELINE | TA_UPDATECP);
    // The clip is saved before hdc becomes the memory DC, because Flush and CancelBuffering put it
    // back on the attached DC.
    SaveClip(true);
    Buffer b;
    b.palette = 0; // the screen has no palette to carry over
    b.bitmap = reinterpret_cast<intptr_t>(SelectObject(memory, bitmap));
    hdc = memory;
    OffsetOrigin(-(x - padX), -(y - padY));
    // Flush reads the scroll position through this pointer, so the pane must outlive the
    // buffering.
    b.pane = reinterpret_cast<intptr_t>(pane);
    b.width = pane->width;
    b.height = pane->height;
    b.padX = padX;
    b.padY = padY;
    // For a pane at x = 13, padX is 5 and the bitmap starts at window column 8; the pane's first
    // column is then bitmap column 5.
    b.x = x - padX;
    b.y = y - padY;
    PushBuffer(b);
    // The new DC has none of the port's pen, brushes or font selected, so all are marked as
    // needing selection again.
    penDirty = brushDirty = backBrushDirty = 1;
    fontDirty = 7;
    selectedMode = 0;
    // Keeps drawing out of the padding strips, which show window area outside the pane.
    IntersectClipRect(memory, padX, padY, padX + pane->width, padY + pane->height);
}

// Takes the memory DC apart. The stock objects go in first because GDI does not properly delete a
// pen or brush that is still selected in a DC.
void DevicePort::EndBuffer(const Buffer& b, HDC memory) {
    SelectObject(memory, GetStockObject(WHITE_BRUSH));
    SelectObject(memory, GetStockObject(BLACK_PEN));
    SelectObject(memory, GetStockObject(DEFAULT_GUI_FONT));
    if (ownPen) DeleteObject(ownPen);
    if (ownBrush) DeleteObject(ownBrush);
    ownPen = nullptr;
    ownBrush = nullptr;
    penDirty = brushDirty = backBrushDirty = 1;
    fontDirty = 7;
    selectedMode = 0;
    // b.bitmap is the bitmap the buffer displaced; selecting it back returns the buffer's own
    // bitmap, which can then be deleted.
    HGDIOBJ buffer = SelectObject(memory, reinterpret_cast<HGDIOBJ>(b.bitmap));
    DeleteObject(buffer);
    DeleteDC(memory);
    RestoreOrigin();
}

// Copies part of the buffer to the attached DC, then ends buffering or, with keep, sets everything
// up again so that drawing into the buffer continues. Left and top count from the port's origin
// less the pane's scroll position; with whole both are ignored and the copy starts at the inner
// edge of the padding.
void DevicePort::Flush(int32_t left, int32_t top, int32_t width, int32_t height,
                       RegionShape* region, bool keep, bool whole) {
    textRemainder = 0;
    if (!IsBuffering()) return;
    GdiFlush();
    HDC memory = hdc;
    Buffer b = PopBuffer();
    Pane* pane = reinterpret_cast<Pane*>(b.pane);
    int32_t sx = pane && pane->scrolls ? pane->scrollX : 0,
            sy = pane && pane->scrolls ? pane->scrollY : 0;
    hdc = attachedDc;
    HRGN saved = reinterpret_cast<HRGN>(clipStack.Pop());
    // Lifts the closing of the attached DC for the copy. GDI selects a copy of the region, so the
    // saved handle stays valid for the stack or the pool; a null one means no clipping.
    SelectClipRgn(hdc, saved);
    if (region && region->region) {
        // The shift to window coordinates is made on a copy, leaving the caller's region where it
        // was. RGN_AND can only narrow the saved clip.
        RegionShape moved(*region);
        moved.MoveTo(region->x + originX + int32_t(b.x) - sx,
                     region->y + originY + int32_t(b.y) - sy);
        ExtSelectClipRgn(hdc, moved.region, RGN_AND);
    }
    int32_t fromX = whole ? int32_t(b.padX) : originX + left - sx, fromY = whole ? int32_t(b.padY) : originY + top - sy;
    // Source and target differ by just the bitmap's window position: with b.x = 8 and padX = 5, a
    // whole flush copies from bitmap column 5 to window column 13.
    BitBlt(hdc, int32_t(b.x) + fromX, int32_t(b.y) + fromY, width, height, memory, fromX, fromY,
           SRCCOPY);
    if (keep) {
        // The same region goes back on the stack, since the next flush or cancel pops it again.
        clipStack.Push(reinterpret_cast<intptr_t>(saved));
        if (saved) {
            // The window stays closed to direct drawing while buffering.
            RECT box;
            GetRgnBox(saved, &box);
            SelectClipRgn(hdc, saved);
            // Excluding the region's bounding box from the region leaves an empty clip.
            ExcludeClipRect(hdc, box.left, box.top, box.right, box.bottom);
        } else {
            // With no saved region there is no box to take, so the full signed 16-bit coordinate
            // range is excluded instead.
            ExcludeClipRect(hdc, -32768, -32768, 32767, 32767);
        }
        PushBuffer(b);
        hdc = memory;
        return;
    }
    // The region the clip was saved in goes back to the port's pool (as
    // RestoreClip would give it) for the next buffer's save.
    if (saved && clipPool.size() < kKeptClipRegions)
        clipPool.push_back(saved);
    else if (saved)
        DeleteObject(saved);
    EndBuffer(b, memory);
}

void DevicePort::FlushBufferRegion(RegionShape* region, bool keep) {
    if (!region) return FlushBuffer(keep);
    // The region's box bounds the copy and its shape clips it; without a region the whole buffer
    // is flushed.
    Flush(region->x, region->y, region->width, region->height, region, keep, false);
}

void DevicePort::FlushBufferRect(RectShape* rect, bool keep) {
    if (!rect) return FlushBuffer(keep);
    Flush(rect->x, rect->y, rect->width, rect->height, nullptr, keep, false);
}

void DevicePort::FlushBuffer(bool keep) {
    if (!IsBuffering()) {
        textRemainder = 0;
        return;
    }
    // Popped and pushed straight back: only the pane's size at the begin is wanted, and Flush
    // expects the record still on the stack.
    Buffer b = PopBuffer();
    PushBuffer(b);
    Flush(0, 0, int32_t(b.width), int32_t(b.height), nullptr, keep, true);
}

void DevicePort::CancelBuffering() {
    textRemainder = 0;
    if (!IsBuffering()) return;
    HDC memory = hdc;
    Buffer b = PopBuffer();
    EndBuffer(b, memory);
    // The memory DC is gone by now, so hdc must name the attached DC again before RestoreClip
    // works on it.
    hdc = attachedDc;
    RestoreClip();
}

void DevicePort::ResetState() {
    // Done first so that the base class resets the port with the attached DC current and no buffer
    // on the stacks.
    if (IsBuffering()) CancelBuffering();
    GraphicsPort::ResetState();
}

// --- BasicPort ---

BasicPort::BasicPort(HDC dc, double deviceScaleX, double deviceScaleY) : GraphicsPort(dc) {
    SetScale(deviceScaleX, deviceScaleY);
}

// --- MetafilePort ---

RECT MetafilePort::FrameOf(int32_t horzSize, int32_t vertSize, int32_t horzRes, int32_t vertRes,
                           int32_t x, int32_t y, int32_t width, int32_t height) {
    // Converts a pixel edge to the 0.01 mm units of a metafile frame. With 320 mm across 1280
    // pixels, pixel 64 gives 320 * 100 * 64 / 1280 = 1600, or 16 mm. The product is formed in 64
    // bits to avoid overflow, and a resolution of 0 gives 0.
    auto edge = [](int32_t size, int32_t res, int32_t v) {
        return res ? LONG(int64_t(size) * 100 * v / res) : 0;
    };
    return RECT{edge(horzSize, horzRes, x), edge(vertSize, vertRes, y),
                edge(horzSize, horzRes, x + width), edge(vertSize, vertRes, y + height)};
}

MetafilePort::MetafilePort(HDC reference, int32_t x, int32_t y, int32_t width, int32_t height)
    : GraphicsPort(nullptr) {
    // Without a reference, the current toolbox port's DC supplies the device measurements.
    if (!reference) {
        GrafPtr port;
        TbxGetPort(&port);
        reference = TbxGetPortHDC(port);
    }
    RECT frame = FrameOf(GetDeviceCaps(reference, HORZSIZE), GetDeviceCaps(reference, VERTSIZE),
                         GetDeviceCaps(reference, HORZRES), GetDeviceCaps(reference, VERTRES), x, y,
                         width, height);
    // The API wants two strings ended by a double null; the literal's implicit terminator is the
    // second one.
    static const char kDescription[] = "Quazix\0Temporary picture\0";
    HDC dc = CreateEnhMetaFileA(nullptr, nullptr, &frame, kDescription);
    if (!dc) return;
    // NUMCOLORS is -1 on devices with more than 8 bits per pixel, where there is no palette to
    // carry over.
    if (reference && GetDeviceCaps(reference, NUMCOLORS) != -1) {
        // The reference's palette, read by swapping the default one in and out.
        HPALETTE stock = static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE));
        HPALETTE current = SelectPalette(reference, stock, FALSE);
        SelectPalette(reference, current, FALSE);
        if (current) displacedPalette = SelectPalette(dc, current, FALSE);
    }
    metafileDc = dc;
    AttachDC(dc);
    SetGraphicsMode(dc, GM_ADVANCED);
    SetMapMode(dc, MM_TEXT);
    SetWindowOrgEx(dc, x, y, nullptr);
    SetWindowExtEx(dc, width, height, nullptr);
    IntersectClipRect(dc, x, y, x + width, y + height);
    // Set only once recording has really begun, so after a failed creation CloseMetafile returns
    // null and the destructor does nothing.
    recording = 1;
}

MetafilePort::~MetafilePort() {
    // A recording nobody closed is finished and thrown away; after a close the metafile is the
    // caller's and is not touched here.
    if (recording) DeleteEnhMetaFile(CloseMetafile());
}

HENHMETAFILE MetafilePort::CloseMetafile() {
    if (!recording) return nullptr;
    // The port lets go of the DC before CloseEnhMetaFile, which makes that DC invalid. The flag
    // cleared below makes a second call return null.
    ReleaseDC();
    if (displacedPalette) SelectPalette(metafileDc, displacedPalette, FALSE);
    HENHMETAFILE metafile = CloseEnhMetaFile(metafileDc);
    metafileDc = nullptr;
    recording = 0;
    return metafile;
}

// --- DibSectionPort ---

namespace {

// The colours of an indexed section: the screen has no palette, so the
// layer's own: a grey ramp for 2 and 4 bits, a 6 × 6 × 6 cube and greys
// for 8 bits.
void DefaultTable(int16_t depth, RGBQUAD* table) {
    int32_t count = 1 << depth;
    if (depth == 1) {
        // Index 0 is white and 1 black, which agrees with PICT bit maps, where 1 bits are ink.
        table[0] = RGBQUAD{255, 255, 255, 0};
        table[1] = RGBQUAD{0, 0, 0, 0};
        return;
    }
    if (depth < 8) {
        for (int32_t i = 0; i < count; ++i) {
            // Runs from white down to black: at 2 bits the greys are 255, 170, 85 and 0, at 4 bits
            // they fall in steps of 17.
            BYTE v = BYTE(255 - i * 255 / (count - 1));
            table[i] = RGBQUAD{v, v, v, 0};
        }
        return;
    }
    int32_t i = 0;
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                table[i++] = RGBQUAD{BYTE(b * 51), BYTE(g * 51), BYTE(r * 51), 0};
    // The cube fills entries 0 to 215; the 40 left take greys from k = 0 (black) to k = 39 (255).
    for (int k = 0; i < 256; ++i, ++k) {
        BYTE v = BYTE(k * 255 / 39);
        table[i] = RGBQUAD{v, v, v, 0};
    }
}

} // namespace

DibSectionPort::DibSectionPort(int32_t w, int32_t h, int16_t d)
    : GraphicsPort(nullptr), width(w), height(h) {
    GrafPtr port;
    TbxGetPort(&port);
    HDC reference = TbxGetPortHDC(port);
    HDC memory = CreateCompatibleDC(reference);
    if (!memory) return;
    // A depth of 0 takes that of the current toolbox port's device.
    depth = d ? d : int16_t(GetDeviceCaps(reference, BITSPIXEL));
    int32_t colours = depth == 1 ? 2 : depth == 2 ? 4 : depth == 4 ? 16 : depth == 8 ? 256 : 0;
    // Depths without a table still get room for one entry, so the block is never smaller than a
    // BITMAPINFO.
    size_t size = sizeof(BITMAPINFOHEADER) + size_t(std::max(colours, 1)) * sizeof(RGBQUAD);
    auto* info = static_cast<BITMAPINFO*>(std::calloc(1, size));
    // The negative height makes the section top-down, and MakePictData relies on that when it
    // writes rows in memory order. The bitmap is at least 8 × 1, so it can be larger than the
    // port's width and height.
    info->bmiHeader = {sizeof(BITMAPINFOHEADER),
                       std::max(w, 8),
                       -std::max(h, 1),
                       1,
                       WORD(depth),
                       BI_RGB,
                       0,
                       2800,
                       2800,
                       DWORD(colours),
                       0};
    if (colours) DefaultTable(depth, info->bmiColors);
    dibSection = CreateDIBSection(memory, info, DIB_RGB_COLORS, &bits, nullptr, 0);
    std::free(info);
    if (!dibSection) {
        DeleteDC(memory);
        return;
    }
    displacedBitmap = SelectObject(memory, dibSection);
    AttachDC(memory);
}

DibSectionPort::~DibSectionPort() {
    // The DC is noted before ReleaseDC lets go of it. The section must then be deselected before
    // it can be deleted.
    HDC memory = attachedDc;
    ReleaseDC();
    if (memory) {
        SelectObject(memory, displacedBitmap);
        DeleteDC(memory);
    }
    if (dibSection) DeleteObject(dibSection);
}

namespace {

// Bytes most significant first after the in-memory header.
struct PictWriter {
    std::vector<uint8_t> out;
    // Keeps the low 16 bits only, so negative coordinates come out as two's complement words.
    void Word(uint32_t v) { out.insert(out.end(), {uint8_t(v >> 8), uint8_t(v)}); }
    void Long(uint32_t v) { Word(v >> 16), Word(v & 0xFFFF); }
    void Rect4(int32_t t, int32_t l, int32_t b, int32_t r) {
        Word(uint32_t(t)), Word(uint32_t(l)), Word(uint32_t(b)), Word(uint32_t(r));
    }
    void Bytes(const uint8_t* p, size_t n) { out.insert(out.end(), p, p + n); }
};

// Appends one row packed with PackBits, preceded by its packed length as a word or a byte.
void PackRowInto(PictWriter& w, const uint8_t* row, int32_t length, bool wideLength) {
    // Room for the worst case, one extra byte per started run of 127: a 254-byte row gets 254 + 2
    // + 2 = 258.
    std::vector<uint8_t> packed(size_t(length) + size_t(length + 126) / 127 + 2);
    Ptr from = reinterpret_cast<Ptr>(const_cast<uint8_t*>(row));
    Ptr to = reinterpret_cast<Ptr>(packed.data());
    TbxPackBits(&from, &to, int16_t(length));
    // TbxPackBits moves the target pointer past what it wrote, so the distance is the packed
    // length.
    size_t n = size_t(to - reinterpret_cast<Ptr>(packed.data()));
    if (wideLength)
        w.Word(uint32_t(n));
    else
        w.out.push_back(uint8_t(n));
    w.Bytes(packed.data(), n);
}

} // namespace

// Builds the complete picture in a byte vector and copies it to a new handle, which is the
// caller's; 0 when there is no section, the depth is not a stored one or memory is lacking. The
// frame has the port's size, while the pixel data has the bitmap's, which may be larger.
Handle DibSectionPort::MakePictData() {
    BITMAP description{};
    if (!dibSection || !GetObjectA(dibSection, sizeof description, &description) ||
        !description.bmBits)
        return 0;
    if (!IsStoredDepth(depth)) return 0;
    // GDI may still hold batched drawing; it must reach the section before the bits are read
    // directly.
    GdiFlush();
    int32_t w = description.bmWidth, h = description.bmHeight, dibRow = description.bmWidthBytes;
    const uint8_t* pixels = static_cast<const uint8_t*>(description.bmBits);
    PictWriter pict;
    // Size and frame in memory order (least significant byte first).
    int16_t head[5] = {0, 0, 0, int16_t(height), int16_t(width)};
    pict.Bytes(reinterpret_cast<const uint8_t*>(head), sizeof head);
    pict.Word(0x0011);
    pict.Word(0x02FF);
    // The header opcode carries 24 bytes, with right and bottom as 16.16 fixed-point numbers: a
    // width of 100 becomes 0x00640000.
    pict.Word(0x0C00);
    pict.Long(0xFFFFFFFF);
    pict.Long(0);
    pict.Long(0);
    pict.Long(uint32_t(width) << 16);
    pict.Long(uint32_t(height) << 16);
    pict.Long(0);
    pict.Word(0x0001);
    // A clip region that is a plain rectangle: its size word counts itself and the four
    // coordinates, 2 + 8 = 10.
    pict.Word(10);
    pict.Rect4(0, 0, height, width);
    // Source and target rectangle are both the port's size, so the picture is drawn unscaled and a
    // wider bitmap's surplus is left out; mode 0 is a plain copy.
    auto rectangles = [&] {
        pict.Rect4(0, 0, height, width);
        pict.Rect4(0, 0, height, width);
        pict.Word(0);
    };
    if (depth <= 8) {
        int32_t rowBytes = (dibRow + 1) & ~1;
        pict.Word(0x0098);
        if (depth == 1) {
            // A bit map: no pixel-map fields and no colours (1 bits are ink).
            pict.Word(uint32_t(rowBytes));
            pict.Rect4(0, 0, h, w);
        } else {
            // The high bit of the row length marks a pixel map, with its extra fields and colour
            // table, as against a bit map.
            pict.Word(uint32_t(rowBytes) | 0x8000);
            pict.Rect4(0, 0, h, w);
            pict.Word(0), pict.Word(0), pict.Long(0);
            pict.Long(0x00480000), pict.Long(0x00480000);
            pict.Word(0), pict.Word(uint32_t(depth)), pict.Word(1), pict.Word(uint32_t(depth));
            pict.Long(0), pict.Long(0), pict.Long(0);
            pict.Long(0);
            pict.Word(0);
            int32_t count = 1 << depth;
            pict.Word(uint32_t(count - 1));
            std::vector<RGBQUAD> table(static_cast<size_t>(count));
            // The same table the section was created with; the two must agree or the pixel indexes
            // would name other colours.
            DefaultTable(depth, table.data());
            for (int32_t i = 0; i < count; ++i) {
                pict.Word(uint32_t(i));
                // Multiplying by 257 repeats the byte in both halves of the 16-bit component: 51
                // (0x33) becomes 0x3333 and 255 becomes 0xFFFF.
                pict.Word(table[size_t(i)].rgbRed * 257u);
                pict.Word(table[size_t(i)].rgbGreen * 257u);
                pict.Word(table[size_t(i)].rgbBlue * 257u);
            }
        }
        rectangles();
        for (int32_t y = 0; y < h; ++y) {
            const uint8_t* row = pixels + size_t(y) * size_t(dibRow);
            // Rows under 8 bytes are stored unpacked and without a length. Above 250 bytes the
            // packed length takes a word, so a 252-byte row has a two-byte count and a 248-byte
            // row one byte.
            if (rowBytes > 7)
                PackRowInto(pict, row, rowBytes, rowBytes > 250);
            else
                pict.Bytes(row, size_t(rowBytes));
        }
    } else {
        Rect frame{0, 0, int16_t(height), int16_t(width)};
        if (depth == 16) {
            pict.Word(0x009A);
            pict.Long(0x000000FF);
            // Rows are written as exactly 2 * w bytes, leaving out the padding a DIB row may have.
            // Packing type 1, below, declares them unpacked.
            pict.Word(uint32_t(2 * w) | 0x8000);
            pict.Rect4(0, 0, h, w);
            pict.Word(0), pict.Word(1), pict.Long(0);
            pict.Long(0x00480000), pict.Long(0x00480000);
            pict.Word(16), pict.Word(16), pict.Word(3), pict.Word(5);
            pict.Long(0), pict.Long(0), pict.Long(0);
            rectangles();
            for (int32_t y = 0; y < h; ++y) {
                const uint8_t* row = pixels + size_t(y) * size_t(dibRow);
                // The section stores each 5-5-5 pixel low byte first; it is put together here and
                // written high byte first.
                for (int32_t x = 0; x < w; ++x) pict.Word(uint32_t(row[2 * x]) | uint32_t(row[2 * x + 1]) << 8);
            }
        } else {
            // 24- and 32-bit pixels are blue, green, red (and a spare byte):
            // as 0x00RRGGBB words they go through the platform's writer.
            int32_t bytesPerPixel = depth / 8;
            // Holds w words to a row with no padding, so source rows step by dibRow and target
            // rows by w.
            std::vector<uint32_t> words(size_t(w) * size_t(h));
            for (int32_t y = 0; y < h; ++y) {
                const uint8_t* row = pixels + size_t(y) * size_t(dibRow);
                uint32_t* to = words.data() + size_t(y) * size_t(w);
                for (int32_t x = 0; x < w; ++x) {
                    const uint8_t* p = row + size_t(x) * size_t(bytesPerPixel);
                    to[x] = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
                }
            }
            AppendDirectBitsOpcode(pict.out, words.data(), w, h, frame, &frame);
        }
    }
    // Packed rows can end on an odd length, and the end opcode must stand on an even offset.
    if (pict.out.size() % 2) pict.out.push_back(0);
    pict.Word(0x00FF);
    Handle data = TbxNewHandle(int32_t(pict.out.size()));
    if (!data) return 0;
    std::memcpy(TbxDeref(data), pict.out.data(), pict.out.size());
    return data;
}

// --- MemoryPort ---

MemoryPort::MemoryPort() : GraphicsPort(nullptr) {
    HDC memory = CreateCompatibleDC(nullptr);
    if (memory) {
        // A new memory DC holds a monochrome 1 × 1 bitmap; this one has the device's depth
        // instead.
        bitmap = CreateBitmap(1, 1, 1, UINT(GetDeviceCaps(memory, BITSPIXEL)), nullptr);
        displacedBitmap = SelectObject(memory, bitmap);
    }
    AttachDC(memory);
}

MemoryPort::~MemoryPort() {
    // The DC is noted before it is released, and the bitmap is deselected before it is deleted.
    HDC memory = attachedDc;
    ReleaseDC();
    if (memory) {
        SelectObject(memory, displacedBitmap);
        DeleteDC(memory);
    }
    if (bitmap) DeleteObject(bitmap);
}

// Ends the recording; the new picture owns the metafile. Null when nothing was being recorded or
// the close failed.
EnhMetafilePicture* MetafilePort::ClosePicture() {
    HENHMETAFILE metafile = CloseMetafile();
    return metafile ? new EnhMetafilePicture(metafile, true) : nullptr;
}

// The shape owns the picture and takes its box from the picture's size.
PictureShape* MetafilePort::ClosePictureShape() {
    EnhMetafilePicture* picture = ClosePicture();
    return picture ? new PictureShape(picture) : nullptr;
}

// Draws the icon at the section's top left corner over what is already there and encodes the whole
// section, not just the icon's area. The icon remains the caller's.
Handle DibSectionPort::IconToPict(HICON icon) {
    if (!hdc || !DrawIcon(hdc, 0, 0, icon)) return 0;
    return MakePictData();
}
