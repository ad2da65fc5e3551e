/*
 * Records drawing calls as enhanced or Windows metafile bytes and plays such bytes back on a
 * device context. While a metafile context is open, the GDI passes each call to a writer, which
 * appends records to a growing buffer; closing the context asks the writer for the finished bytes
 * and stores them as a metafile object. Bytes given by a caller are scanned first, because the
 * players read records at fixed offsets and rely on that check. Converting between the formats
 * plays one of them on a recorder of the other. Writers and players share the rules for object
 * slots, bitmaps and offsets, so a change to a record's layout has to be made on both sides.
 */
#include "platform/win32/Metafiles.h"

#include "platform/screen/Raster.h"
#include "platform/win32/MetafileSink.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace win32 {

namespace {

// --- Little-endian bytes ---

uint32_t Get32(const uint8_t* p) {
    // Each byte is widened before its shift, since a byte of 0x80 or more shifted by 24 as an int
    // would run into the sign bit. The bytes 78 56 34 12 give 0x12345678.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
int32_t GetI32(const uint8_t* p) {
    return int32_t(Get32(p));
}
uint16_t Get16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}
int16_t GetI16(const uint8_t* p) {
    return int16_t(Get16(p));
}

// A growing little-endian buffer that both writers append to. A value not known when its place is
// reached, such as a record's size, is written as zero and patched later with Set32.
struct Bytes {
    std::vector<uint8_t> b;
    void U32(uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(v >> (8 * i)));
    }
    void I32(int32_t v) { U32(uint32_t(v)); }
    void U16(uint16_t v) {
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(v >> 8));
    }
    void Put(const std::vector<uint8_t>& more) { b.insert(b.end(), more.begin(), more.end()); }
    // Counts from the start of the buffer, not of the record, so it aligns a record's fields only
    // because each record itself starts on the same alignment. With align 4, a size of 13 grows to
    // 16 and a size of 16 stays.
    void Pad(size_t align) {
        while (b.size() % align)
            b.push_back(0);
    }
    // Overwrites four bytes that must already be there; it does not grow the buffer.
    void Set32(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + size_t(i)] = uint8_t(v >> (8 * i));
    }
};

// Saturates instead of wrapping, so 40000 becomes 32767 and keeps its sign.
int16_t Clamp16(int64_t v) {
    return int16_t(std::clamp<int64_t>(v, -32768, 32767));
}

// --- Device-independent bitmaps inside records ---

// The pixels (0x00RRGGBB, rows top down) as a BITMAPINFO and its bits: one
// bit a pixel with black and white entries for a monochrome image (white
// is 1), else 32 bits.
void EncodeDib(const uint32_t* pixels, int32_t width, int32_t height, bool mono,
               std::vector<uint8_t>& info, std::vector<uint8_t>& bits) {
    Bytes h;
    // The header's own size; the colour table, when there is one, follows right after these 40
    // bytes.
    h.U32(40);
    h.I32(width);
    // A negative height marks rows stored top down, which matches the order of `pixels`, so no
    // flip is needed.
    h.I32(-height);
    h.U16(1);
    h.U16(mono ? 1 : 32);
    h.U32(BI_RGB);
    // Rows are padded to four bytes: an 8-pixel monochrome row holds one byte of pixels but takes
    // four, so an 8 by 8 tile has 32 bytes of bits.
    int32_t stride = RowBytesFor(width, mono ? 1 : 32, 4);
    h.U32(uint32_t(stride) * uint32_t(height));
    h.U32(0), h.U32(0);
    h.U32(mono ? 2 : 0), h.U32(0);
    // Entry 0 is black and entry 1 white, which the bit test below depends on.
    if (mono) h.U32(0), h.U32(0xFFFFFF);
    info = std::move(h.b);
    bits.assign(size_t(stride) * size_t(height), 0);
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = bits.data() + size_t(y) * size_t(stride);
        for (int32_t x = 0; x < width; ++x) {
            uint32_t p = pixels[size_t(y) * size_t(width) + size_t(x)] & 0xFFFFFF;
            if (mono) {
                // The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1. A colour
                // other than pure white leaves the bit clear and so turns black.
                if (p == 0xFFFFFF) row[x / 8] |= uint8_t(0x80 >> (x % 8));
            } else {
                // On a little-endian machine 0x00RRGGBB lies in memory as blue, green, red, zero,
                // the byte order of a 32-bit BI_RGB pixel.
                std::memcpy(row + 4 * x, &p, 4);
            }
        }
    }
}

// A section holding the DIB at `info` (cbInfo bytes) and `bits`; null for
// a form this layer does not read or bits too short.
HBITMAP DecodeDib(const uint8_t* info, uint32_t infoSize, const uint8_t* bits, uint32_t bitsSize) {
    // The block has to hold at least the 40-byte header and at most 256 colours after it, 1064
    // bytes. The header may state a longer size of its own, as long as that still lies in the
    // block.
    if (infoSize < 40 || infoSize > 40 + 256 * 4 || Get32(info) < 40 || Get32(info) > infoSize)
        return nullptr;
    int32_t width = GetI32(info + 4), height = GetI32(info + 8);
    uint16_t depth = Get16(info + 14);
    // INT32_MIN is ruled out before std::abs sees it, because its positive value does not fit an
    // int32_t.
    if (Get32(info + 16) != BI_RGB || width <= 0 || height == 0 || height == INT32_MIN ||
        width > kMaxSurfaceSide || std::abs(height) > kMaxSurfaceSide)
        return nullptr;
    if (depth != 1 && depth != 4 && depth != 8 && depth != 24 && depth != 32) return nullptr;
    // A stored count of zero means the full table for the depth, so 4 bits give 16 colours. Above
    // 8 bits no table is read.
    uint32_t colours = depth <= 8 ? (Get32(info + 32) ? Get32(info + 32) : 1u << depth) : 0;
    // Refuses more colours than the depth can index, and a table that would run past the block.
    // The sum is 64-bit so that it cannot wrap.
    if (colours > (depth <= 8 ? 1u << depth : 0) || Get32(info) + 4 * uint64_t(colours) > infoSize)
        return nullptr;
    // Worked out in 64 bits, so a large width times a large height cannot wrap to a small number
    // and pass the test against bitsSize.
    uint64_t stride = uint64_t(RowBytesFor(width, int16_t(depth), 4));
    uint64_t need = stride * uint64_t(std::abs(height));
    if (need > bitsSize) return nullptr;
    // The header is rebuilt in a buffer of 32-bit words because the record's bytes may not be
    // aligned for a BITMAPINFO. Colours the record leaves out stay zero, that is black.
    std::vector<uint32_t> copy((sizeof(BITMAPINFO) + 256 * 4) / 4, 0);
    std::memcpy(copy.data(), info, 40);
    // A longer header is cut to its first 40 bytes and its table moved up to byte 40. With a
    // stated size of 108 the table is read from byte 108 and written at 40, so biSize must say 40
    // to match.
    reinterpret_cast<BITMAPINFO*>(copy.data())->bmiHeader.biSize = 40;
    if (colours)
        std::memcpy(reinterpret_cast<uint8_t*>(copy.data()) + 40, info + Get32(info),
                    4 * size_t(colours));
    // Receives the address of the section's pixels. The section has the same depth, width and
    // signed height as the record, so the rows can be copied in one piece.
    void* into = nullptr;
    HBITMAP section =
        CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(copy.data()), 0, &into, nullptr, 0);
    if (!section) return nullptr;
    std::memcpy(into, bits, size_t(need));
    // The caller owns the section and has to delete it.
    return section;
}

// The source box (device x, y, width, height; a negative size mirrors) of a
// surface as a DIB, white outside the surface; false for an empty or huge box.
// `xSrc`/`ySrc` is where a mirrored transfer starts in the copy.
bool CaptureBox(const Surface& source, const int32_t s[4], std::vector<uint8_t>& info,
                std::vector<uint8_t>& bits, int32_t& xSrc, int32_t& ySrc) {
    // Widened before std::abs, so that a size of INT32_MIN can be negated.
    int64_t w = std::abs(int64_t(s[2])), h = std::abs(int64_t(s[3]));
    // The limit is 16,777,216 pixels, for example 4096 by 4096. Both sides are at most 2^31, so
    // the product fits 64 bits.
    if (w == 0 || h == 0 || w * h > (int64_t(1) << 24)) return false;
    // A mirrored box includes its starting pixel and runs left from it. With s[0] = 10 and s[2] =
    // -4 it covers columns 7 to 10, so left is 10 - 4 + 1 = 7 and xSrc is 3, the last column of
    // the copy.
    int64_t left = s[2] < 0 ? int64_t(s[0]) + s[2] + 1 : s[0];
    int64_t top = s[3] < 0 ? int64_t(s[1]) + s[3] + 1 : s[1];
    xSrc = s[2] < 0 ? int32_t(w - 1) : 0;
    ySrc = s[3] < 0 ? int32_t(h - 1) : 0;
    // Starts all white, so the pixels the loop skips, those outside the surface, need no further
    // handling.
    std::vector<uint32_t> pixels(size_t(w) * size_t(h), 0xFFFFFF);
    for (int64_t y = 0; y < h; ++y)
        for (int64_t x = 0; x < w; ++x) {
            int64_t sx = left + x, sy = top + y;
            if (sx >= 0 && sy >= 0 && sx < source.width && sy < source.height)
                pixels[size_t(y) * size_t(w) + size_t(x)] = source.At(int32_t(sx), int32_t(sy));
        }
    // A one-bit surface stays one bit in the record; other depths are stored as 32 bits.
    EncodeDib(pixels.data(), int32_t(w), int32_t(h), source.depth == 1, info, bits);
    return true;
}

// A packed DIB (header, colour table, bits) of `bytes` bytes as a section.
HBITMAP DecodePackedDib(const uint8_t* dib, uint32_t bytes) {
    // A packed DIB carries no separate length for its header and table, so the split is worked out
    // from the header. Forty bytes are needed before any of its fields can be read.
    if (bytes < 40) return nullptr;
    uint32_t infoSize = Get32(dib);
    uint16_t depth = Get16(dib + 14);
    uint32_t colours =
        depth <= 8 ? (Get32(dib + 32) ? Get32(dib + 32) : 1u << std::min<uint16_t>(depth, 8)) : 0;
    uint64_t infoTotal = uint64_t(infoSize) + 4 * uint64_t(colours);
    // Checked before `infoTotal` is used as an offset, since the pointer and the remaining length
    // in the call below would otherwise leave the block. For 4 bits and a stored count of zero the
    // bits begin at 40 + 64 = 104.
    if (infoSize < 40 || infoTotal > bytes || colours > 256) return nullptr;
    return DecodeDib(dib, uint32_t(infoTotal), dib + infoTotal, bytes - uint32_t(infoTotal));
}

// --- The mapping of a recorded context (logical to device coordinates) ---

struct Mapping {
    // In MM_TEXT, as in the other modes except MM_ANISOTROPIC, Axis merely shifts by the origins;
    // the extents are kept but not used.
    int32_t mapMode = MM_TEXT;
    int32_t windowOrg[2] = {0, 0}, windowExt[2] = {1, 1};
    int32_t viewportOrg[2] = {0, 0}, viewportExt[2] = {1, 1};

    // Takes a mapping call; false for any other.
    bool Apply(uint32_t type, const int32_t* v) {
        // Reads v[0] and v[1] in the mapping cases alone, so a caller may pass the values of any
        // call, even one that has none.
        switch (type) {
        case EMR_SETMAPMODE:
            mapMode = v[0];
            return true;
        case EMR_SETWINDOWORGEX:
            windowOrg[0] = v[0], windowOrg[1] = v[1];
            return true;
        case EMR_SETWINDOWEXTEX:
            windowExt[0] = v[0], windowExt[1] = v[1];
            return true;
        case EMR_SETVIEWPORTORGEX:
            viewportOrg[0] = v[0], viewportOrg[1] = v[1];
            return true;
        case EMR_SETVIEWPORTEXTEX:
            viewportExt[0] = v[0], viewportExt[1] = v[1];
            return true;
        default:
            return false;
        }
    }
    // Gives (v - window origin) * viewport extent / window extent + viewport origin. With origins
    // of 0, a window extent of 100 and a viewport extent of 200, 30 becomes 60.
    int64_t Axis(int axis, int64_t v) const {
        int64_t d = v - windowOrg[axis];
        // A zero window extent on either axis turns scaling off for both, which avoids the
        // division by zero. The clamp comes before the cast because converting a double beyond the
        // int64_t range is undefined.
        if (mapMode == MM_ANISOTROPIC && windowExt[0] && windowExt[1])
            d = int64_t(std::clamp(double(d) * viewportExt[axis] / windowExt[axis], -1e12, 1e12));
        return d + viewportOrg[axis];
    }
};

// The reference device of a context (null: the screen).
void ReferenceSize(HDC reference, SIZEL& pixels, SIZEL& millimetres) {
    // Without a reference a temporary memory context stands for the screen and is deleted below. A
    // context passed in belongs to the caller and is left alone.
    HDC screen = reference ? nullptr : CreateCompatibleDC(nullptr);
    HDC dc = reference ? reference : screen;
    pixels = SIZEL{GetDeviceCaps(dc, HORZRES), GetDeviceCaps(dc, VERTRES)};
    millimetres = SIZEL{GetDeviceCaps(dc, HORZSIZE), GetDeviceCaps(dc, VERTSIZE)};
    if (screen) DeleteDC(screen);
    // These sizes are used as divisors later, so if one of the four is not positive, all are
    // replaced together; that keeps pixels and millimetres consistent with each other.
    if (pixels.cx <= 0 || pixels.cy <= 0 || millimetres.cx <= 0 || millimetres.cy <= 0)
        pixels = SIZEL{1024, 768}, millimetres = SIZEL{271, 203};
}

// Compares handles with each stock object in turn; -1 means the object is an ordinary one. The
// enhanced writer uses the index in place of a table slot, so stock objects need no creation
// record there.
int StockIndex(HGDIOBJ object) {
    for (int i = 0; i <= DEFAULT_GUI_FONT; ++i)
        if (GetStockObject(i) == object) return i;
    return -1;
}

// What a pen, brush or font is, read once for both writers.
struct ObjectForm {
    // The GDI object type; it decides which of the fields below are filled.
    DWORD kind = 0;
    // True when GetObjectA answered with an EXTLOGPEN. A plain pen is stored in `pen` as well, and
    // this flag keeps the two apart when the creation record is chosen.
    bool extendedPen = false;
    EXTLOGPEN pen{};
    LOGBRUSH brush{};
    LOGFONTA font{};
    bool tiled = false, mono = false;
    uint32_t tile[64] = {};
};

// Returns false for a handle that is not a pen, brush or font, or that cannot be read. The writers
// then leave out the record that would have needed the object.
bool DescribeObject(HGDIOBJ object, ObjectForm& form) {
    form.kind = GetObjectType(object);
    if (form.kind == OBJ_PEN) {
        uint8_t buffer[sizeof(EXTLOGPEN)];
        // The number of bytes answered tells the two pen forms apart, so the buffer is sized for
        // the larger one.
        int n = GetObjectA(object, sizeof buffer, buffer);
        if (n == int(sizeof(EXTLOGPEN))) {
            form.extendedPen = true;
            std::memcpy(&form.pen, buffer, sizeof form.pen);
        } else if (n == int(sizeof(LOGPEN))) {
            LOGPEN p;
            std::memcpy(&p, buffer, sizeof p);
            // A plain pen is folded into the extended form, so both writers can read style, width
            // and colour from the same fields.
            form.pen = EXTLOGPEN{p.lopnStyle, DWORD(p.lopnWidth.x), BS_SOLID, p.lopnColor, 0};
        } else {
            return false;
        }
    } else if (form.kind == OBJ_BRUSH) {
        if (!GetObjectA(object, sizeof form.brush, &form.brush)) return false;
    } else if (form.kind == OBJ_FONT) {
        if (!GetObjectA(object, sizeof form.font, &form.font)) return false;
    } else {
        return false;
    }
    // Asked for every kind; the 8 by 8 tile is what lets a pattern be stored without its original
    // bitmap.
    form.tiled = GetObjectTile(object, form.tile, form.mono);
    return true;
}

// A slot table of recorded objects: slot i holds the GDI object it stands for.
struct ObjectSlots {
    // A null entry is a free slot. Entries are reused rather than removed, because records already
    // written refer to objects by their index.
    std::vector<HGDIOBJ> slots;
    size_t first = 0; // the lowest slot number handed out
    int Find(HGDIOBJ object) const {
        for (size_t i = first; i < slots.size(); ++i)
            if (slots[i] == object) return int(i);
        return -1;
    }
    // Hands out the lowest free slot. Windows metafile creation records carry no slot number, and
    // the player puts each new object into its first empty slot, so both sides must follow this
    // same rule. After slot 1 is freed, the next object takes 1 again even if 2 and 3 are in use.
    int Take(HGDIOBJ object) {
        for (size_t i = first; i < slots.size(); ++i)
            if (!slots[i]) {
                slots[i] = object;
                return int(i);
            }
        // Slots below `first` are filled with nulls that are not handed out. With first = 1 and an
        // empty table, the size becomes 1 and the object lands in slot 1.
        if (slots.size() < first) slots.resize(first);
        slots.push_back(object);
        return int(slots.size() - 1);
    }
};

// Pens played are at most 256 pixels wide: a wide line's area is worked out
// over its whole length, so a hostile width would cost without end.
int32_t PenWidth(int32_t width) {
    // A width of 300 plays as 256 and a negative one as 0.
    return std::clamp(width, 0, 256);
}

// ======================= The enhanced-metafile writer =======================

class EmfWriter : public MetafileSink {
public:
    // The frame, in hundredths of a millimetre, and the description are copied, so the caller's
    // memory need not outlive the call. Without a frame, Finish derives one from what was drawn.
    EmfWriter(HDC reference, const RECT* frame, LPCSTR description) {
        ReferenceSize(reference, device_, millimetres_);
        if (frame) {
            frame_ = *frame;
            haveFrame_ = true;
        }
        if (description) {
            // Two strings, each ended by a zero, then a second zero.
            const char* p = description;
            // Copies at most two strings, each with its zero. For "A", zero, "B", zero, zero it
            // stores five bytes. An empty second string ends the loop early, so the description
            // has to end in two zeros for the read after each part to stay inside it.
            for (int part = 0; part < 2; ++part) {
                size_t n = std::strlen(p);
                for (size_t i = 0; i <= n; ++i)
                    description_.push_back(uint8_t(p[i]));
                p += n + 1;
                if (!*p) break;
            }
            description_.push_back(0);
        }
        // Entry 0 of an enhanced metafile's table is reserved for the metafile itself, and
        // RecordFits refuses it, so objects start at 1.
        objects_.first = 1;
    }

    void Call(uint32_t type, const int32_t* v, int count) override {
        // The writer follows the mapping itself, because record bounds are kept in device units
        // while calls arrive in logical ones. Save and restore must be followed too, or the bounds
        // after a restore would use the wrong mapping.
        if (type == EMR_SAVEDC) {
            saved_.push_back(mapping_);
        } else if (type == EMR_RESTOREDC) {
            // The level is relative: -2 drops two saved mappings and keeps the second one taken
            // off. The loop stops early when the stack runs out.
            for (int32_t i = v[0]; i < 0 && !saved_.empty(); ++i) {
                mapping_ = saved_.back();
                saved_.pop_back();
            }
        } else {
            mapping_.Apply(type, v);
        }
        size_t at = Begin(type);
        switch (type) {
        case EMR_SETPIXELV:
            body_.I32(v[0]), body_.I32(v[1]), body_.U32(uint32_t(v[2]));
            // A pixel counts as a box one unit wide and high, with right and bottom exclusive. The
            // sum is 64-bit so that INT32_MAX + 1 does not overflow.
            TouchLogical(v[0], v[1], int64_t(v[0]) + 1, int64_t(v[1]) + 1);
            break;
        case EMR_EXTFLOODFILL:
            body_.I32(v[0]), body_.I32(v[1]), body_.U32(uint32_t(v[2])), body_.U32(uint32_t(v[3]));
            // How far a fill spreads depends on the target's pixels, so Finish widens the bounds
            // to the whole device instead.
            device_bounds_all_ = true;
            break;
        case EMR_ROUNDRECT:
            for (int i = 0; i < 6; ++i)
                body_.I32(v[i]);
            TouchLogical(v[0], v[1], v[2], v[3]);
            break;
        default:
            for (int i = 0; i < count; ++i)
                body_.I32(v[i]);
            // In these calls the first four values are the bounding box. An arc's other four give
            // its ends and add nothing to the bounds.
            if (type == EMR_RECTANGLE || type == EMR_ELLIPSE || type == EMR_ARC ||
                type == EMR_CHORD || type == EMR_PIE)
                TouchLogical(v[0], v[1], v[2], v[3]);
            else if (type == EMR_LINETO)
                TouchLine(v[0], v[1]);
            // Moved after TouchLine, which needs the old position as the start of the line.
            if (type == EMR_MOVETOEX || type == EMR_LINETO)
                position_[0] = v[0], position_[1] = v[1];
            break;
        }
        End(at);
    }

    // Finds the logical box of the points first, since the record stores it ahead of them.
    void Points(uint32_t type, const POINT* points, int count) override {
        size_t at = Begin(type);
        int32_t l = INT32_MAX, t = INT32_MAX, r = INT32_MIN, b = INT32_MIN;
        for (int i = 0; i < count; ++i) {
            l = std::min<int32_t>(l, points[i].x), r = std::max<int32_t>(r, points[i].x);
            t = std::min<int32_t>(t, points[i].y), b = std::max<int32_t>(b, points[i].y);
        }
        body_.I32(l), body_.I32(t), body_.I32(r), body_.I32(b);
        body_.U32(uint32_t(count));
        for (int i = 0; i < count; ++i)
            body_.I32(points[i].x), body_.I32(points[i].y);
        // The box of the points is inclusive, TouchLogical's is exclusive: points from (0, 0) to
        // (9, 4) touch 0, 0, 10, 5.
        TouchLogical(l, t, int64_t(r) + 1, int64_t(b) + 1);
        End(at);
    }

    void Select(HGDIOBJ object) override {
        int stock = StockIndex(object);
        uint32_t index;
        // Stock objects are named by their index with the high bit set, so stock object 4 is
        // written as 0x80000004 and takes no slot.
        if (stock >= 0) {
            index = 0x80000000u | uint32_t(stock);
        } else {
            int slot = objects_.Find(object);
            // The creation record is written when the object is first selected. Later selections
            // find the slot and write just the selection.
            if (slot < 0) {
                ObjectForm form;
                if (!DescribeObject(object, form)) return;
                // The slot is taken first because the creation record has to name it. The creation
                // must also be complete before Begin below, as records cannot nest.
                slot = objects_.Take(object);
                WriteCreation(uint32_t(slot), form);
            }
            index = uint32_t(slot);
        }
        size_t at = Begin(EMR_SELECTOBJECT);
        body_.U32(index);
        End(at);
    }

    // An object that was not recorded, stock objects included, leaves no trace. Otherwise the slot
    // is freed for the next object, and the record tells the player to do the same.
    void Forget(HGDIOBJ object) override {
        int slot = objects_.Find(object);
        if (slot < 0) return;
        objects_.slots[size_t(slot)] = nullptr;
        size_t at = Begin(EMR_DELETEOBJECT);
        body_.U32(uint32_t(slot));
        End(at);
    }

    void Region(uint32_t type, const BandList* bands, HGDIOBJ brush, int32_t a,
                int32_t b) override {
        uint32_t brushIndex = 0;
        if (type == EMR_FILLRGN || type == EMR_FRAMERGN) {
            // The brush must be in the table; selecting it would change the
            // context, so it is made (once) without a selection record.
            int stock = StockIndex(brush);
            if (stock >= 0) {
                brushIndex = 0x80000000u | uint32_t(stock);
            } else {
                int slot = objects_.Find(brush);
                if (slot < 0) {
                    ObjectForm form;
                    if (!DescribeObject(brush, form)) return;
                    slot = objects_.Take(brush);
                    WriteCreation(uint32_t(slot), form);
                }
                brushIndex = uint32_t(slot);
            }
        }
        // Null bands become empty data of size 0, which in a clip record means that there is no
        // region.
        std::vector<uint8_t> data = bands ? RegionDataFromBands(*bands) : std::vector<uint8_t>{};
        Rect box = bands ? BandsBounds(*bands) : Rect{};
        size_t at = Begin(type);
        // The clip record has no bounds, just size and mode, so its data starts at byte 16. The
        // drawing records put the bounds first.
        if (type == EMR_EXTSELECTCLIPRGN) {
            body_.U32(uint32_t(data.size()));
            body_.I32(a);
        } else {
            // The bounds in the record are inclusive, hence the -1 on the right and bottom.
            body_.I32(box.left), body_.I32(box.top), body_.I32(box.right - 1),
                body_.I32(box.bottom - 1);
            body_.U32(uint32_t(data.size()));
            // These optional fields set where the data starts: byte 28 for invert and paint, 32
            // with a brush, 40 with a brush and the frame's width and height. RecordFits and the
            // player use the same offsets.
            if (type == EMR_FILLRGN || type == EMR_FRAMERGN) body_.U32(brushIndex);
            if (type == EMR_FRAMERGN) body_.I32(a), body_.I32(b);
            // Region coordinates are already in device units, so they skip the mapping.
            if (bands && !bands->empty()) TouchDevice(box.left, box.top, box.right, box.bottom);
        }
        body_.Put(data);
        End(at);
    }

    void Blit(const int32_t d[4], const Surface* source, const int32_t s[4], DWORD rop) override {
        // When source and destination sizes match, the shorter record is enough, since its reader
        // takes the destination's size for the source as well. A pattern operation has no source
        // and uses the shorter one too.
        bool stretch = source && (s[2] != d[2] || s[3] != d[3]);
        std::vector<uint8_t> info, bits;
        int32_t xSrc = 0, ySrc = 0;
        // The source box's pixels go with the record, so the metafile holds
        // no reference to the source.
        if (source && !CaptureBox(*source, s, info, bits, xSrc, ySrc)) return;
        size_t at = Begin(stretch ? EMR_STRETCHBLT : EMR_BITBLT);
        // A negative width runs to the left: d[0] = 10 with d[2] = -4 covers 6 up to 10.
        int64_t l = std::min<int64_t>(d[0], int64_t(d[0]) + d[2]);
        int64_t t = std::min<int64_t>(d[1], int64_t(d[1]) + d[3]);
        int64_t r = l + std::abs(int64_t(d[2])), b = t + std::abs(int64_t(d[3]));
        body_.I32(int32_t(l)), body_.I32(int32_t(t)), body_.I32(int32_t(r - 1)),
            body_.I32(t + std::abs(d[3]) - 1);
        // The destination is written as given, signs included, so a mirrored transfer still plays
        // mirrored.
        for (int i = 0; i < 4; ++i)
            body_.I32(d[i]);
        body_.U32(rop);
        // The start within the captured copy, not within the original surface: 0, or the last
        // column or row when mirrored.
        body_.I32(xSrc), body_.I32(ySrc);
        // The identity transform of the source: 1, 0, 0, 1, 0, 0 as floats.
        for (float f : {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f}) {
            uint32_t u;
            std::memcpy(&u, &f, 4);
            body_.U32(u);
        }
        body_.U32(0xFFFFFF);
        body_.U32(DIB_RGB_COLORS);
        // The fixed part is 100 bytes; a stretch adds the source's width and height after it. The
        // header block follows, then the bits, so a monochrome source without stretch has its
        // 48-byte header at 100 and its bits at 148.
        uint32_t fixed = stretch ? 108 : 100;
        // Zero offsets and sizes mean no source, and the player tests the header's size to
        // recognise a pattern operation.
        body_.U32(source ? fixed : 0);
        body_.U32(uint32_t(info.size()));
        body_.U32(source ? fixed + uint32_t(info.size()) : 0);
        body_.U32(uint32_t(bits.size()));
        if (stretch) body_.I32(s[2]), body_.I32(s[3]);
        body_.Put(info);
        body_.Put(bits);
        TouchDevice(mapping_.Axis(0, l), mapping_.Axis(1, t), mapping_.Axis(0, r),
                    mapping_.Axis(1, b));
        End(at);
    }

    void Text(const TextRun& run) override {
        size_t at = Begin(run.wide ? EMR_EXTTEXTOUTW : EMR_EXTTEXTOUTA);
        uint32_t count = uint32_t(run.wide ? run.text.size() : run.bytes.size());
        uint32_t stringBytes = run.wide ? 2 * count : count;
        // The width serves the bounds alone. It is the sum of the advances, or an estimate of 8
        // units a character when they are unknown; the height is taken as 16.
        int64_t extent = 0;
        for (int32_t advance : run.advances) extent += advance;
        if (run.advances.empty()) extent = 8 * int64_t(count);
        int32_t x = run.x, y = run.y;
        int64_t right = int64_t(x) + extent, bottom = int64_t(y) + 16;
        auto limit = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
        body_.I32(x), body_.I32(y), body_.I32(limit(right)), body_.I32(limit(bottom));
        body_.U32(GM_COMPATIBLE);
        body_.U32(0), body_.U32(0); // no scale
        body_.I32(x), body_.I32(y);
        body_.U32(count);
        // The text begins right after the 76 fixed bytes.
        body_.U32(76);
        body_.U32(run.options & (ETO_OPAQUE | ETO_CLIPPED));
        if (run.options & (ETO_OPAQUE | ETO_CLIPPED))
            body_.I32(run.rect.left), body_.I32(run.rect.top), body_.I32(run.rect.right),
                body_.I32(run.rect.bottom);
        else
            body_.I32(0), body_.I32(0), body_.I32(-1), body_.I32(-1); // no rectangle
        // Advances are written when there is exactly one for each character; any other number
        // could not be matched to the text by a reader.
        bool advances = !run.advances.empty() && run.advances.size() == count;
        // The advances start at the next multiple of four after the text. Five wide characters
        // take 10 bytes, padded to 12, so the advances begin at 88. Zero means there are none.
        body_.U32(advances ? 76 + ((stringBytes + 3) & ~3u) : 0);
        if (run.wide)
            for (char16_t c : run.text) body_.b.push_back(uint8_t(c)), body_.b.push_back(uint8_t(c >> 8));
        else
            body_.b.insert(body_.b.end(), run.bytes.begin(), run.bytes.end());
        // Has to agree with the rounding used for the advances' offset above, so it comes before
        // they are written.
        body_.Pad(4);
        if (advances)
            for (int32_t advance : run.advances) body_.I32(advance);
        TouchLogical(x, y, right, bottom);
        End(at);
    }

    // Appends the end record and then builds the header, which holds totals known only now. It is
    // meant to be called once, as a second call would append another end record.
    std::vector<uint8_t> Finish() override {
        size_t at = Begin(EMR_EOF);
        // No palette entries, and the record's own size of 20 repeated as its last word.
        body_.U32(0), body_.U32(16), body_.U32(20);
        End(at);
        // A flood fill may reach anywhere on the device.
        if (device_bounds_all_) TouchDevice(0, 0, device_.cx, device_.cy);
        // Turns the exclusive right and bottom into the header's inclusive ones. An empty
        // recording gets 0, 0, -1, -1, a box with nothing in it.
        RECT bounds = anyBounds_
                          ? RECT{bounds_.left, bounds_.top, bounds_.right - 1, bounds_.bottom - 1}
                          : RECT{0, 0, -1, -1};
        RECT frame = frame_;
        if (!haveFrame_) {
            // Pixels to hundredths of a millimetre: on a device 1024 pixels and 271 mm wide, pixel
            // 512 lies at 512 * 271 * 100 / 1024 = 13550.
            auto mm = [&](int64_t px, int axis) {
                return LONG(std::clamp<int64_t>(px * (axis ? millimetres_.cy : millimetres_.cx) *
                                                    100 / (axis ? device_.cy : device_.cx),
                                                INT32_MIN, INT32_MAX));
            };
            // The frame reaches to the far edge of the last pixel, so 1 is added back to the
            // inclusive bounds.
            frame = anyBounds_ ? RECT{mm(bounds.left, 0), mm(bounds.top, 1),
                                      mm(bounds.right + 1, 0), mm(bounds.bottom + 1, 1)}
                               : RECT{0, 0, 0, 0};
        }
        uint32_t descriptionBytes = uint32_t(description_.size() * 2);
        // The header is 108 bytes plus the description in UTF-16, padded to four: a five-character
        // description takes 10 bytes, padded to 12, and makes 120.
        uint32_t headerSize = 108 + ((descriptionBytes + 3) & ~3u);
        Bytes h;
        h.U32(EMR_HEADER), h.U32(headerSize);
        for (LONG v : {bounds.left, bounds.top, bounds.right, bounds.bottom, frame.left, frame.top,
                       frame.right, frame.bottom})
            h.I32(v);
        h.U32(ENHMETA_SIGNATURE), h.U32(0x10000);
        h.U32(uint32_t(headerSize + body_.b.size()));
        // The header counts as a record too, and `records_` leaves it out.
        h.U32(records_ + 1);
        // The size of the table, not the number of objects: slot 0 is included, and an empty table
        // still counts 1. Players size their own table from it.
        h.U16(uint16_t(std::max<size_t>(objects_.slots.size(), 1)));
        h.U16(0);
        h.U32(uint32_t(description_.size()));
        h.U32(description_.empty() ? 0 : 108);
        h.U32(0);
        h.I32(device_.cx), h.I32(device_.cy), h.I32(millimetres_.cx), h.I32(millimetres_.cy);
        h.U32(0), h.U32(0), h.U32(0);
        // The device's size again, this time in micrometres.
        h.I32(millimetres_.cx * 1000), h.I32(millimetres_.cy * 1000);
        // The ANSI bytes are widened one by one to 16 bits, zeros included.
        for (uint8_t c : description_)
            h.U16(c);
        h.Pad(4);
        h.Put(body_.b);
        return std::move(h.b);
    }

private:
    // Writes the type and a zero in place of the size, and returns the record's start, which End
    // needs to fill in the size. No other record may be begun in between.
    size_t Begin(uint32_t type) {
        size_t at = body_.b.size();
        body_.U32(type);
        body_.U32(0);
        return at;
    }
    // Pads first, so the size patched in covers the padding and the next record starts on a
    // multiple of four.
    void End(size_t at) {
        body_.Pad(4);
        body_.Set32(at + 4, uint32_t(body_.b.size() - at));
        ++records_;
    }

    // Writes the record that makes the object in `slot`. The caller has taken the slot already and
    // must not have a record open.
    void WriteCreation(uint32_t slot, const ObjectForm& form) {
        std::vector<uint8_t> info, bits;
        if (form.tiled) EncodeDib(form.tile, 8, 8, form.mono, info, bits);
        if (form.kind == OBJ_PEN && !form.extendedPen) {
            size_t at = Begin(EMR_CREATEPEN);
            body_.U32(slot);
            body_.U32(form.pen.elpPenStyle);
            // The width is stored as a point, and its y is 0.
            body_.I32(int32_t(form.pen.elpWidth)), body_.I32(0);
            body_.U32(form.pen.elpColor);
            End(at);
        } else if (form.kind == OBJ_PEN) {
            size_t at = Begin(EMR_EXTCREATEPEN);
            body_.U32(slot);
            // 52 bytes with the count of style entries as the last field; a tile's header and bits
            // follow. Without a tile the offsets are zero.
            uint32_t fixed = 52;
            body_.U32(form.tiled ? fixed : 0), body_.U32(uint32_t(info.size()));
            body_.U32(form.tiled ? fixed + uint32_t(info.size()) : 0),
                body_.U32(uint32_t(bits.size()));
            body_.U32(form.pen.elpPenStyle), body_.U32(form.pen.elpWidth);
            // A pen with a tile is written as a pattern pen whatever its own brush style, because
            // the player looks for the bitmap under BS_PATTERN alone.
            body_.U32(form.tiled ? BS_PATTERN : form.pen.elpBrushStyle);
            body_.U32(form.pen.elpColor), body_.U32(0), body_.U32(0);
            body_.Put(info), body_.Put(bits);
            End(at);
        } else if (form.kind == OBJ_BRUSH && form.tiled) {
            // Both records have the same layout with 32 fixed bytes; the type tells a monochrome
            // tile from a coloured one.
            size_t at = Begin(form.mono ? EMR_CREATEMONOBRUSH : EMR_CREATEDIBPATTERNBRUSHPT);
            body_.U32(slot);
            body_.U32(DIB_RGB_COLORS);
            body_.U32(32), body_.U32(uint32_t(info.size()));
            body_.U32(32 + uint32_t(info.size())), body_.U32(uint32_t(bits.size()));
            body_.Put(info), body_.Put(bits);
            End(at);
        } else if (form.kind == OBJ_BRUSH) {
            size_t at = Begin(EMR_CREATEBRUSHINDIRECT);
            body_.U32(slot);
            body_.U32(form.brush.lbStyle), body_.U32(form.brush.lbColor),
                body_.U32(uint32_t(form.brush.lbHatch));
            End(at);
        } else {
            // The logical font in its wide form: five longs, eight bytes and
            // 32 UTF-16 characters of face name.
            size_t at = Begin(EMR_EXTCREATEFONTINDIRECTW);
            body_.U32(slot);
            const LOGFONTA& f = form.font;
            for (LONG v : {f.lfHeight, f.lfWidth, f.lfEscapement, f.lfOrientation, f.lfWeight})
                body_.I32(v);
            for (BYTE v : {f.lfItalic, f.lfUnderline, f.lfStrikeOut, f.lfCharSet, f.lfOutPrecision,
                           f.lfClipPrecision, f.lfQuality, f.lfPitchAndFamily})
                body_.b.push_back(v);
            // Copies 31 characters and makes the 32nd zero, so the name is ended even when the
            // source fills its array. The record comes to 104 bytes, the size FixedSize asks for.
            for (int i = 0; i < 32; ++i)
                body_.U16(i < 31 ? uint8_t(f.lfFaceName[i]) : 0);
            End(at);
        }
    }

    // Takes exclusive right and bottom edges in either order, because a negative extent in the
    // mapping can swap them. Clamping to half the 32-bit range leaves room for adding or
    // subtracting 1 later.
    void TouchDevice(int64_t l, int64_t t, int64_t r, int64_t b) {
        if (l > r) std::swap(l, r);
        if (t > b) std::swap(t, b);
        RECT box{LONG(std::clamp<int64_t>(l, INT32_MIN / 2, INT32_MAX / 2)),
                 LONG(std::clamp<int64_t>(t, INT32_MIN / 2, INT32_MAX / 2)),
                 LONG(std::clamp<int64_t>(r, INT32_MIN / 2, INT32_MAX / 2)),
                 LONG(std::clamp<int64_t>(b, INT32_MIN / 2, INT32_MAX / 2))};
        // The first box replaces the initial one instead of joining it; otherwise every picture's
        // bounds would include the point (0, 0).
        if (!anyBounds_) {
            bounds_ = box;
            anyBounds_ = true;
            return;
        }
        bounds_.left = std::min(bounds_.left, box.left);
        bounds_.top = std::min(bounds_.top, box.top);
        bounds_.right = std::max(bounds_.right, box.right);
        bounds_.bottom = std::max(bounds_.bottom, box.bottom);
    }
    void TouchLogical(int64_t l, int64_t t, int64_t r, int64_t b) {
        TouchDevice(mapping_.Axis(0, l), mapping_.Axis(1, t), mapping_.Axis(0, r),
                    mapping_.Axis(1, b));
    }
    // The line may run in any direction, so the box is taken from the smaller and larger
    // coordinate of its two ends, plus one to include the last point.
    void TouchLine(int32_t x, int32_t y) {
        TouchLogical(std::min(x, position_[0]), std::min(y, position_[1]),
                     int64_t(std::max(x, position_[0])) + 1,
                     int64_t(std::max(y, position_[1])) + 1);
    }

    // The records without the header, which Finish puts in front because it depends on their total
    // size.
    Bytes body_;
    uint32_t records_ = 0;
    ObjectSlots objects_;
    Mapping mapping_;
    // One mapping for each SaveDC not yet undone.
    std::vector<Mapping> saved_;
    // The current position in logical units, kept so that a line's start is known.
    int32_t position_[2] = {0, 0};
    SIZEL device_{}, millimetres_{};
    RECT frame_{};
    bool haveFrame_ = false;
    // Device units, right and bottom exclusive; meaningless until `anyBounds_` is set.
    RECT bounds_{};
    bool anyBounds_ = false;
    bool device_bounds_all_ = false;
    std::vector<uint8_t> description_;
};

// ======================= Reading enhanced metafiles =======================

struct EmfRecord {
    // A view of one record: `p` points at its type field, so offsets count from there, and nothing
    // is copied. The scanned buffer must outlive the view.
    uint32_t type;
    uint32_t size;
    const uint8_t* p;
    int32_t I(uint32_t at) const { return GetI32(p + at); }
    uint32_t U(uint32_t at) const { return Get32(p + at); }
    // Whether the block at offset `off`, `length` bytes, lies in the record.
    bool Holds(uint32_t off, uint32_t length) const {
        // The sum is 64-bit so that a large offset cannot wrap. A block that is not empty may not
        // begin inside the first eight bytes, which hold the type and size.
        return uint64_t(off) + length <= size && (length == 0 || off >= 8);
    }
};

// The fixed size of each record this layer reads (0: not read, skipped).
uint32_t FixedSize(uint32_t type) {
    // Sizes include the eight bytes of type and size: EMR_LINETO has 8 plus a point of 8, so 16.
    // Records with data of varying length give the part before that data, which the size must
    // reach before the other fields are read.
    switch (type) {
    case EMR_SAVEDC:
        return 8;
    case EMR_SETMAPMODE:
    case EMR_SETBKMODE:
    case EMR_SETPOLYFILLMODE:
    case EMR_SETROP2:
    case EMR_SETSTRETCHBLTMODE:
    case EMR_SETTEXTALIGN:
    case EMR_SETTEXTCOLOR:
    case EMR_SETBKCOLOR:
    case EMR_RESTOREDC:
    case EMR_SELECTOBJECT:
    case EMR_DELETEOBJECT:
        return 12;
    case EMR_SETWINDOWEXTEX:
    case EMR_SETWINDOWORGEX:
    case EMR_SETVIEWPORTEXTEX:
    case EMR_SETVIEWPORTORGEX:
    case EMR_SETBRUSHORGEX:
    case EMR_OFFSETCLIPRGN:
    case EMR_MOVETOEX:
    case EMR_LINETO:
        return 16;
    case EMR_SETPIXELV:
    case EMR_EOF:
        return 20;
    case EMR_EXCLUDECLIPRECT:
    case EMR_INTERSECTCLIPRECT:
    case EMR_ELLIPSE:
    case EMR_RECTANGLE:
    case EMR_EXTFLOODFILL:
    case EMR_CREATEBRUSHINDIRECT:
        return 24;
    case EMR_POLYGON:
    case EMR_POLYLINE:
    case EMR_INVERTRGN:
    case EMR_PAINTRGN:
    case EMR_CREATEPEN:
        return 28;
    case EMR_ROUNDRECT:
    case EMR_FILLRGN:
    case EMR_CREATEMONOBRUSH:
    case EMR_CREATEDIBPATTERNBRUSHPT:
        return 32;
    case EMR_ARC:
    case EMR_CHORD:
    case EMR_PIE:
    case EMR_FRAMERGN:
        return 40;
    case EMR_EXTSELECTCLIPRGN:
        return 16;
    case EMR_EXTCREATEPEN:
        return 52;
    case EMR_EXTTEXTOUTA:
    case EMR_EXTTEXTOUTW:
        return 76;
    case EMR_BITBLT:
        return 100;
    case EMR_STRETCHBLT:
        return 108;
    case EMR_EXTCREATEFONTINDIRECTW:
        return 104;
    default:
        return 0;
    }
}

// Whether a record's counts and offsets fit its bytes and its object numbers
// the table (`handles` entries).
bool RecordFits(const EmfRecord& r, uint32_t handles) {
    // Called by the scan and again by the player, with the size of its own table, before a record
    // is played. Unknown types pass, as the player skips them.
    uint32_t fixed = FixedSize(r.type);
    if (!fixed) return true;
    if (r.size < fixed) return false;
    // With the high bit set the number must be a stock object up to DEFAULT_GUI_FONT, where one is
    // allowed. Otherwise it must lie from 1 to handles - 1.
    auto slot = [&](uint32_t index, bool stockAllowed) {
        if (index & 0x80000000u) return stockAllowed && (index & 0x7FFFFFFF) <= DEFAULT_GUI_FONT;
        return index >= 1 && index < handles;
    };
    switch (r.type) {
    case EMR_POLYGON:
    case EMR_POLYLINE:
        // Divides the space instead of multiplying the count, which could overflow. A record of 44
        // bytes has room for (44 - 28) / 8 = 2 points.
        return r.U(24) <= (r.size - 28) / 8;
    case EMR_FILLRGN:
        return r.Holds(32, r.U(24)) && slot(r.U(28), true);
    case EMR_FRAMERGN:
        return r.Holds(40, r.U(24)) && slot(r.U(28), true);
    case EMR_INVERTRGN:
    case EMR_PAINTRGN:
        return r.Holds(28, r.U(24));
    case EMR_EXTSELECTCLIPRGN:
        return r.Holds(16, r.U(8));
    case EMR_SELECTOBJECT:
        return slot(r.U(8), true);
    case EMR_DELETEOBJECT:
        // A stock object can be selected but not deleted or made, so creation and deletion demand
        // a real slot.
        return slot(r.U(8), false);
    case EMR_CREATEPEN:
    case EMR_CREATEBRUSHINDIRECT:
    case EMR_EXTCREATEFONTINDIRECTW:
        return slot(r.U(8), false);
    case EMR_CREATEMONOBRUSH:
    case EMR_CREATEDIBPATTERNBRUSHPT:
        return slot(r.U(8), false) && r.Holds(r.U(16), r.U(20)) && r.Holds(r.U(24), r.U(28));
    case EMR_EXTCREATEPEN:
        return slot(r.U(8), false) && r.Holds(r.U(12), r.U(16)) && r.Holds(r.U(20), r.U(24)) &&
               r.U(48) <= (r.size - 52) / 4;
    case EMR_EXTTEXTOUTA:
    case EMR_EXTTEXTOUTW: {
        uint32_t count = r.U(44);
        // Above this, count * 4 below would overflow 32 bits; at the limit it is 0xFFFFFFFC.
        if (count > 0x3FFFFFFF) return false;
        return r.Holds(r.U(48), r.type == EMR_EXTTEXTOUTW ? 2 * count : count) &&
               (r.U(72) == 0 || r.Holds(r.U(72), count * 4));
    }
    case EMR_BITBLT:
    case EMR_STRETCHBLT:
        // For each of the two bitmap blocks, an offset and its size. Both sizes are zero in a
        // pattern operation, which passes.
        return r.Holds(r.U(84), r.U(88)) && r.Holds(r.U(92), r.U(96));
    default:
        return true;
    }
}

// The records of a metafile; false unless the header is sound, every record
// fits and the last is the end record.
bool ScanEnhMetafile(const uint8_t* data, size_t size, std::vector<EmfRecord>* records) {
    // 88 bytes is the shortest header accepted, and a metafile is made of whole 32-bit words.
    if (!data || size < 88 || size > 0x7FFFFFFF || size % 4) return false;
    if (Get32(data) != EMR_HEADER || Get32(data + 40) != ENHMETA_SIGNATURE) return false;
    uint32_t headerSize = Get32(data + 4);
    // The stated total must be the exact size, so bytes cut off or added at the end are refused.
    if (headerSize < 88 || headerSize > size || headerSize % 4 || Get32(data + 48) != size)
        return false;
    // A description has to lie within the header record; its length counts UTF-16 characters, two
    // bytes each.
    if (Get32(data + 60) &&
        uint64_t(Get32(data + 64)) + 2 * uint64_t(Get32(data + 60)) > headerSize)
        return false;
    uint32_t handles = Get16(data + 56);
    size_t at = 0;
    bool ended = false;
    while (at < size) {
        // Refuses anything after the end record, and a remainder too short to hold a type and
        // size.
        if (ended || size - at < 8) return false;
        EmfRecord r{Get32(data + at), Get32(data + at + 4), data + at};
        // The minimum of 8 also guarantees that the loop moves forward.
        if (r.size < 8 || r.size % 4 || r.size > size - at) return false;
        // The header is record 0 and has been checked above; a second one is refused.
        if (at && r.type == EMR_HEADER) return false;
        if (at && !RecordFits(r, handles)) return false;
        ended = r.type == EMR_EOF;
        // The views point into `data`. When the scan fails later on, the list keeps what was added
        // so far, so it is of use only after a true result.
        if (records) records->push_back(r);
        at += r.size;
    }
    return ended;
}

ENHMETAHEADER HeaderOf(const std::vector<uint8_t>& bytes) {
    ENHMETAHEADER h{};
    // Older headers are shorter than the structure; the fields they lack stay zero. The bytes must
    // begin with a header, as its size is read without a check here.
    uint32_t n = std::min<uint32_t>(Get32(bytes.data() + 4), sizeof h);
    std::memcpy(&h, bytes.data(), n);
    return h;
}

// Plays records on a context, the recorded device space mapped onto `rect`.
class EmfPlayer {
public:
    EmfPlayer(HDC dc, const ENHMETAHEADER& header, const RECT& rect) : dc_(dc) {
        // One entry for each slot the header announces, slot 0 included.
        handles_.assign(std::max<size_t>(header.nHandles, 1), nullptr);
        double mmx = header.szlMillimeters.cx * 100.0, mmy = header.szlMillimeters.cy * 100.0;
        // Pixels of the recording device for each hundredth of a millimetre, for instance 1024 /
        // 27100. It turns the frame into recorded pixels, and an unknown size gives 0 and an empty
        // frame.
        double px = mmx > 0 ? header.szlDevice.cx / mmx : 0,
               py = mmy > 0 ? header.szlDevice.cy / mmy : 0;
        frameX_ = header.rclFrame.left * px;
        frameY_ = header.rclFrame.top * py;
        double fw = (double(header.rclFrame.right) - header.rclFrame.left) * px;
        double fh = (double(header.rclFrame.bottom) - header.rclFrame.top) * py;
        double rw = double(rect.right) - rect.left, rh = double(rect.bottom) - rect.top;
        // A size within a pixel of the frame's plays one to one.
        scaleX_ = fw > 0 && std::fabs(rw - fw) >= 1 ? rw / fw : 1;
        // An empty frame also keeps the scale at 1, so there is no division by zero. A frame 100.4
        // pixels high on a rectangle of 100 plays unscaled.
        scaleY_ = fh > 0 && std::fabs(rh - fh) >= 1 ? rh / fh : 1;
        left_ = rect.left;
        top_ = rect.top;
    }

    bool Play(const std::vector<EmfRecord>& records) {
        // The records change pens, clip and modes on the caller's context; this saved level brings
        // them back at the end.
        saveLevel_ = SaveDC(dc_);
        HRGN probe = CreateRectRgn(0, 0, 0, 0);
        // GetClipRgn answers 1 when the context has a clip, and the copy is then kept for clip
        // records. With no clip `originalClip_` stays null.
        if (GetClipRgn(dc_, probe) == 1)
            originalClip_ = probe;
        else
            DeleteObject(probe);
        bool sound = true;
        for (const EmfRecord& r : records) {
            if (r.type == EMR_EOF) break;
            // Stops at the first record that does not fit or cannot be played. What was drawn
            // before it stays.
            if (!RecordFits(r, uint32_t(handles_.size())) || !One(r)) {
                sound = false;
                break;
            }
        }
        // Restoring to the absolute level also undoes saves the records left open. It comes before
        // the deletions because it takes the recorded objects out of the context, and an object
        // still selected cannot be deleted.
        RestoreDC(dc_, saveLevel_);
        for (HGDIOBJ object : made_)
            DeleteObject(object);
        if (originalClip_) DeleteObject(originalClip_);
        return sound;
    }

private:
    // Logical coordinates of the recording to the target's.
    int32_t X(int64_t x) const { return MapAxis(mapping_.Axis(0, x), frameX_, scaleX_, left_); }
    // Goes from recorded logical units through the recorded mapping to recorded pixels, then into
    // the target rectangle. The result is in the target's logical units, which the GDI calls map
    // further.
    int32_t Y(int64_t y) const { return MapAxis(mapping_.Axis(1, y), frameY_, scaleY_, top_); }
    // Scales a size, so no origin enters. Halves round up: 3 at a scale of 1.5 gives floor(4.5 +
    // 0.5) = 5.
    int32_t DX(int64_t v) const { return Limit(std::floor(double(v) * scaleX_ + 0.5)); }
    int32_t DY(int64_t v) const { return Limit(std::floor(double(v) * scaleY_ + 0.5)); }
    static int32_t MapAxis(int64_t device, double frame, double scale, int32_t origin) {
        // At one to one the frame's corner is rounded once, so everything shifts by the same whole
        // number: with frame 10.4 and origin 5, 20 becomes 20 - 10 + 5 = 15. At scale 2 with frame
        // 10 it becomes 25.
        double v = scale == 1 ? double(device) - std::floor(frame + 0.5)
                              : std::floor((double(device) - frame) * scale + 0.5);
        return Limit(v + origin);
    }
    // Played coordinates stay within the 16-bit range (where regions and
    // surfaces end), so a line to far away costs no more than that.
    static int32_t Limit(double v) { return int32_t(std::clamp(v, -32768.0, 32767.0)); }

    // Recorded device bands to the target's device bands.
    BandList MapBands(const BandList& bands) const {
        POINT origin{0, 0};
        // Regions are in device units, while MapAxis gives logical ones of the target, so the
        // context's own mapping has to be applied as well.
        auto to = [&](int32_t x, int32_t y) {
            POINT p{MapAxis(x, frameX_, scaleX_, left_), MapAxis(y, frameY_, scaleY_, top_)};
            LPtoDP(dc_, &p, 1);
            return p;
        };
        // Without scaling a single offset serves all bands: the place where the recorded (0, 0)
        // lands.
        if (scaleX_ == 1 && scaleY_ == 1) {
            origin = to(0, 0);
            return OffsetBands(bands, origin.x, origin.y);
        }
        BandList out;
        ForEachBandRect(bands, [&](int32_t l, int32_t t, int32_t r, int32_t b) {
            // Each rectangle is mapped by its corners rather than its size. Neighbours share the
            // coordinates of their common edge, so they still meet after rounding.
            POINT a = to(l, t), z = to(r, b);
            out = CombineBands(out, RectBands32(a.x, a.y, z.x, z.y), RegionOperation::Union);
        });
        return out;
    }
    // Null when the data cannot be read as a region; a region returned belongs to the caller.
    HRGN RegionAt(const EmfRecord& r, uint32_t off, uint32_t size) const {
        BandList bands;
        if (size > 0x7FFFFFFF || !BandsFromRegionData(r.p + off, int32_t(size), bands))
            return nullptr;
        return CreateRegionFromBands(MapBands(bands));
    }
    HGDIOBJ Object(uint32_t index) const {
        if (index & 0x80000000u) return GetStockObject(int(index & 0x7FFFFFFF));
        return index < handles_.size() ? handles_[index] : nullptr;
    }
    // A null object leaves the slot as it was. Otherwise the slot's former object is dropped
    // first. The index must lie in the table, which RecordFits has checked.
    void Keep(uint32_t index, HGDIOBJ object) {
        if (!object) return;
        Drop(index);
        handles_[index] = object;
        made_.push_back(object);
    }
    void Drop(uint32_t index) {
        HGDIOBJ old = handles_[index];
        handles_[index] = nullptr;
        // Deletion can be refused, for instance while the object is still selected. It then stays
        // in `made_` and is deleted at the end of Play, after the context is restored.
        if (old && DeleteObject(old)) made_.erase(std::find(made_.begin(), made_.end(), old));
    }
    HBITMAP Dib(const EmfRecord& r, uint32_t infoAt, uint32_t bitsAt) const {
        // `infoAt` and `bitsAt` are where the record keeps each block's offset, with its size in
        // the next word. The caller deletes the bitmap.
        return DecodeDib(r.p + r.U(infoAt), r.U(infoAt + 4), r.p + r.U(bitsAt), r.U(bitsAt + 4));
    }

    bool One(const EmfRecord& r) {
        // Some records are just 8 or 12 bytes long, so each value is read only when the record
        // reaches that far.
        int32_t v[2] = {r.size >= 12 ? r.I(8) : 0, r.size >= 16 ? r.I(12) : 0};
        // Mapping records change the player's own mapping and not the context's; otherwise the
        // recorded mapping would be applied on top of the target rectangle.
        if (mapping_.Apply(r.type, v)) return true;
        switch (r.type) {
        case EMR_SETBKMODE:
            SetBkMode(dc_, r.I(8));
            break;
        case EMR_SETPOLYFILLMODE:
            SetPolyFillMode(dc_, r.I(8));
            break;
        case EMR_SETROP2:
            SetROP2(dc_, r.I(8));
            break;
        case EMR_SETSTRETCHBLTMODE:
            SetStretchBltMode(dc_, r.I(8));
            break;
        case EMR_SETTEXTALIGN:
            SetTextAlign(dc_, r.U(8));
            break;
        case EMR_SETTEXTCOLOR:
            SetTextColor(dc_, r.U(8));
            break;
        case EMR_SETBKCOLOR:
            SetBkColor(dc_, r.U(8));
            break;
        case EMR_MOVETOEX:
            MoveToEx(dc_, X(r.I(8)), Y(r.I(12)), nullptr);
            break;
        case EMR_LINETO:
            LineTo(dc_, X(r.I(8)), Y(r.I(12)));
            break;
        case EMR_SETPIXELV:
            SetPixel(dc_, X(r.I(8)), Y(r.I(12)), r.U(16));
            break;
        case EMR_EXTFLOODFILL:
            ExtFloodFill(dc_, X(r.I(8)), Y(r.I(12)), r.U(16), r.U(20));
            break;
        case EMR_RECTANGLE:
            Rectangle(dc_, X(r.I(8)), Y(r.I(12)), X(r.I(16)), Y(r.I(20)));
            break;
        case EMR_ELLIPSE:
            Ellipse(dc_, X(r.I(8)), Y(r.I(12)), X(r.I(16)), Y(r.I(20)));
            break;
        case EMR_ROUNDRECT:
            // The first four values are places, the last two the size of the corners, which must
            // not be shifted by an origin.
            RoundRect(dc_, X(r.I(8)), Y(r.I(12)), X(r.I(16)), Y(r.I(20)), DX(r.I(24)), DY(r.I(28)));
            break;
        case EMR_ARC:
        case EMR_CHORD:
        case EMR_PIE: {
            auto call = r.type == EMR_ARC ? Arc : r.type == EMR_CHORD ? Chord : Pie;
            call(dc_, X(r.I(8)), Y(r.I(12)), X(r.I(16)), Y(r.I(20)), X(r.I(24)), Y(r.I(28)),
                 X(r.I(32)), Y(r.I(36)));
            break;
        }
        case EMR_POLYGON:
        case EMR_POLYLINE: {
            uint32_t count = r.U(24);
            // The count is bounded by the record's size in RecordFits, so it cannot ask for more
            // memory than the metafile justifies.
            std::vector<POINT> points(count);
            for (uint32_t i = 0; i < count; ++i)
                points[i] = POINT{X(r.I(28 + 8 * i)), Y(r.I(32 + 8 * i))};
            if (r.type == EMR_POLYGON)
                Polygon(dc_, points.data(), int(count));
            else
                Polyline(dc_, points.data(), int(count));
            break;
        }
        case EMR_INTERSECTCLIPRECT:
            IntersectClipRect(dc_, X(r.I(8)), Y(r.I(12)), X(r.I(16)), Y(r.I(20)));
            break;
        case EMR_EXCLUDECLIPRECT:
            ExcludeClipRect(dc_, X(r.I(8)), Y(r.I(12)), X(r.I(16)), Y(r.I(20)));
            break;
        case EMR_OFFSETCLIPRGN:
            OffsetClipRgn(dc_, DX(r.I(8)), DY(r.I(12)));
            break;
        case EMR_SAVEDC:
            SaveDC(dc_);
            // Kept alongside the context's saved state, because the mapping lives in the player
            // and SaveDC does not know of it.
            saved_.push_back(mapping_);
            break;
        case EMR_RESTOREDC: {
            // Never past the level the play began at.
            int32_t relative = r.I(8);
            // Negated in 64 bits, as INT32_MIN has no positive 32-bit value.
            if (relative >= 0 || -int64_t(relative) > int64_t(saved_.size())) return false;
            RestoreDC(dc_, relative);
            // With three mappings saved and a level of -2, entry 1 is restored and one mapping
            // remains on the stack.
            mapping_ = saved_[saved_.size() - size_t(-relative)];
            saved_.resize(saved_.size() - size_t(-relative));
            break;
        }
        case EMR_SELECTOBJECT:
            // An empty slot is passed over and the former object stays selected; the play goes on.
            if (HGDIOBJ object = Object(r.U(8))) SelectObject(dc_, object);
            break;
        case EMR_DELETEOBJECT:
            Drop(r.U(8));
            break;
        case EMR_CREATEPEN: {
            int32_t width = r.I(16);
            // Widths of 0 and 1 are not scaled, so thin lines stay thin at any size. Wider ones
            // are scaled and then limited.
            Keep(r.U(8), CreatePen(int(r.U(12)), PenWidth(width > 1 ? DX(width) : width), r.U(24)));
            break;
        }
        case EMR_EXTCREATEPEN: {
            LOGBRUSH brush{r.U(36), r.U(40), 0};
            HBITMAP pattern = nullptr;
            if (brush.lbStyle == BS_PATTERN) {
                if (!(pattern = Dib(r, 12, 20))) return false;
                // For BS_PATTERN the brush passes its bitmap handle in lbHatch.
                brush.lbHatch = reinterpret_cast<uintptr_t>(pattern);
            } else if (brush.lbStyle != BS_NULL) {
                // Styles other than pattern and null play as solid, since the brush made here
                // carries no hatch.
                brush.lbStyle = BS_SOLID;
            }
            DWORD width = r.U(32);
            // The width is unsigned in the record; the limit before the cast keeps a large one
            // from turning negative.
            if (width > 1) width = DWORD(PenWidth(DX(int32_t(std::min<DWORD>(width, 1 << 20)))));
            Keep(r.U(8), ExtCreatePen(r.U(28), width, &brush, 0, nullptr));
            if (pattern) DeleteObject(pattern);
            break;
        }
        case EMR_CREATEBRUSHINDIRECT: {
            LOGBRUSH brush{r.U(12), r.U(16), r.U(20)};
            // With BS_PATTERN the GDI would take lbHatch for a bitmap handle, and the number in a
            // record is not a handle of this process. The brush plays as solid in its colour
            // instead.
            if (brush.lbStyle == BS_PATTERN) brush.lbStyle = BS_SOLID;
            Keep(r.U(8), CreateBrushIndirect(&brush));
            break;
        }
        case EMR_CREATEMONOBRUSH:
        case EMR_CREATEDIBPATTERNBRUSHPT: {
            HBITMAP pattern = Dib(r, 16, 24);
            if (!pattern) return false;
            Keep(r.U(8), CreatePatternBrush(pattern));
            DeleteObject(pattern);
            break;
        }
        case EMR_EXTCREATEFONTINDIRECTW: {
            LOGFONTA font{};
            font.lfHeight = r.I(12), font.lfWidth = r.I(16), font.lfEscapement = r.I(20);
            font.lfOrientation = r.I(24), font.lfWeight = r.I(28);
            // Copies the eight byte-sized fields from lfItalic to lfPitchAndFamily in one go, as
            // they lie next to each other in both forms.
            std::memcpy(&font.lfItalic, r.p + 32, 8);
            // At most 31 characters, so the last stays zero from the initialisation. Characters
            // beyond ASCII become '?' because the name here is ANSI.
            for (int i = 0; i < 31; ++i) {
                uint16_t c = Get16(r.p + 40 + 2 * i);
                font.lfFaceName[i] = char(c < 0x80 ? c : '?');
                if (!c) break;
            }
            Keep(r.U(8), CreateFontIndirectA(&font));
            break;
        }
        case EMR_FILLRGN:
        case EMR_FRAMERGN:
        case EMR_INVERTRGN:
        case EMR_PAINTRGN: {
            // Where the region's data starts: after the brush for a fill, and after the brush,
            // width and height for a frame.
            uint32_t off = r.type == EMR_FILLRGN ? 32 : r.type == EMR_FRAMERGN ? 40 : 28;
            HRGN region = RegionAt(r, off, r.U(24));
            if (!region) return false;
            // A frame's thickness is limited before scaling and is at least 1 after it, so a
            // picture played small does not lose its frames.
            if (r.type == EMR_FILLRGN)
                FillRgn(dc_, region, static_cast<HBRUSH>(Object(r.U(28))));
            else if (r.type == EMR_FRAMERGN)
                FrameRgn(dc_, region, static_cast<HBRUSH>(Object(r.U(28))),
                         std::max(1, DX(std::clamp(r.I(32), 0, 4096))),
                         std::max(1, DY(std::clamp(r.I(36), 0, 4096))));
            else if (r.type == EMR_INVERTRGN)
                InvertRgn(dc_, region);
            else
                PaintRgn(dc_, region);
            DeleteObject(region);
            break;
        }
        case EMR_EXTSELECTCLIPRGN: {
            int mode = r.I(12);
            // A size of zero acts in RGN_COPY mode alone. If there was no clip at the start,
            // `originalClip_` is null and the clip is removed.
            if (r.U(8) == 0) {
                // No region: back to the clip the play began with.
                if (mode == RGN_COPY) SelectClipRgn(dc_, originalClip_);
                break;
            }
            HRGN region = RegionAt(r, 16, r.U(8));
            if (!region) return false;
            // A copy replaces the whole clip, so the region is first cut to the clip the play
            // began with. Without this the record could draw where the caller had clipped.
            if (mode == RGN_COPY && originalClip_)
                CombineRgn(region, region, originalClip_, RGN_AND);
            ExtSelectClipRgn(dc_, region, mode);
            DeleteObject(region);
            break;
        }
        case EMR_BITBLT:
        case EMR_STRETCHBLT: {
            int32_t x = X(r.I(24)), y = Y(r.I(28));
            // The size is the distance between two mapped edges, so adjoining transfers meet. At
            // scale 1.5, a box from 1 to 2 plays from 2 to 3 and the next one, to 3, from 3 to 5.
            int32_t w = X(int64_t(r.I(24)) + r.I(32)) - x;
            int32_t h = Y(int64_t(r.I(28)) + r.I(36)) - y;
            DWORD rop = r.U(40);
            // No bitmap header in the record marks a pattern operation.
            if (r.U(88) == 0) {
                PatBlt(dc_, x, y, w, h, rop);
                break;
            }
            HBITMAP bitmap = Dib(r, 84, 92);
            if (!bitmap) return false;
            HDC memory = CreateCompatibleDC(dc_);
            HGDIOBJ old = SelectObject(memory, bitmap);
            // The shorter record holds no source size; the writer uses it when both sizes are
            // equal, so the destination's serves.
            int32_t sw = r.type == EMR_STRETCHBLT ? r.I(100) : r.I(32);
            int32_t sh = r.type == EMR_STRETCHBLT ? r.I(104) : r.I(36);
            StretchBlt(dc_, x, y, w, h, memory, r.I(44), r.I(48), sw, sh, rop);
            // The bitmap is taken out of the memory context first, because a selected bitmap
            // cannot be deleted.
            SelectObject(memory, old);
            DeleteDC(memory);
            DeleteObject(bitmap);
            break;
        }
        case EMR_EXTTEXTOUTA:
        case EMR_EXTTEXTOUTW: {
            uint32_t count = r.U(44);
            // Kept in 64 bits, so that adding up the advances cannot overflow.
            int64_t x = r.I(36), y = r.I(40);
            UINT options = r.U(52) & (ETO_OPAQUE | ETO_CLIPPED);
            RECT box{X(r.I(56)), Y(r.I(60)), X(r.I(64)), Y(r.I(68))};
            // Each advance is played as the distance between the played
            // places of its character and the next, so they add up.
            std::vector<int> advances;
            // Three advances of 1 from x = 0 at scale 1.5 have played places 0, 2, 3 and 5, which
            // gives 2, 1 and 2. Rounding each one alone would give 2, 2, 2 and make the text too
            // long.
            if (r.U(72)) {
                int64_t along = x;
                for (uint32_t i = 0; i < count; ++i) {
                    int64_t next = along + r.I(r.U(72) + 4 * i);
                    advances.push_back(X(next) - X(along));
                    along = next;
                }
            }
            // Null leaves the spacing to the target's font.
            const int* dx = advances.empty() ? nullptr : advances.data();
            const RECT* rect = options ? &box : nullptr;
            const uint8_t* text = r.p + r.U(48);
            if (r.type == EMR_EXTTEXTOUTA) {
                ExtTextOutA(dc_, X(x), Y(y), options, rect, reinterpret_cast<const char*>(text),
                            count, dx);
            } else {
                std::u16string wide(count, u'\0');
                for (uint32_t i = 0; i < count; ++i)
                    wide[i] = char16_t(text[2 * i] | text[2 * i + 1] << 8);
                ExtTextOutW(dc_, X(x), Y(y), options, rect, wide.data(), count, dx);
            }
            break;
        }
        // Types not handled here are skipped without ending the play.
        default:
            break;
        }
        return true;
    }

    HDC dc_;
    // The objects by their recorded slot; null is an empty slot.
    std::vector<HGDIOBJ> handles_;
    // Every object made and not yet deleted, including those whose slot has been emptied while
    // they were still selected.
    std::vector<HGDIOBJ> made_;
    Mapping mapping_;
    std::vector<Mapping> saved_;
    // The frame's corner in recorded device pixels, and the scale from those pixels to the target
    // rectangle.
    double frameX_ = 0, frameY_ = 0, scaleX_ = 1, scaleY_ = 1;
    int32_t left_ = 0, top_ = 0;
    int saveLevel_ = 0;
    // A copy of the caller's clip, owned by the player during Play; null when there was none.
    HRGN originalClip_ = nullptr;
};

// ======================= Windows metafiles =======================

// The function numbers of the Windows-metafile records this layer writes.
enum : uint16_t {
    META_EOF = 0x0000,
    META_SAVEDC = 0x001E,
    META_SETBKMODE = 0x0102,
    META_SETMAPMODE = 0x0103,
    META_SETROP2 = 0x0104,
    META_SETPOLYFILLMODE = 0x0106,
    META_SETSTRETCHBLTMODE = 0x0107,
    META_RESTOREDC = 0x0127,
    META_SELECTOBJECT = 0x012D,
    META_SETTEXTALIGN = 0x012E,
    META_DIBCREATEPATTERNBRUSH = 0x0142,
    META_DELETEOBJECT = 0x01F0,
    META_SETBKCOLOR = 0x0201,
    META_SETTEXTCOLOR = 0x0209,
    META_SETWINDOWORG = 0x020B,
    META_SETWINDOWEXT = 0x020C,
    META_SETVIEWPORTORG = 0x020D,
    META_SETVIEWPORTEXT = 0x020E,
    META_LINETO = 0x0213,
    META_MOVETO = 0x0214,
    META_OFFSETCLIPRGN = 0x0220,
    META_CREATEPENINDIRECT = 0x02FA,
    META_CREATEFONTINDIRECT = 0x02FB,
    META_CREATEBRUSHINDIRECT = 0x02FC,
    META_POLYGON = 0x0324,
    META_POLYLINE = 0x0325,
    META_EXCLUDECLIPRECT = 0x0415,
    META_INTERSECTCLIPRECT = 0x0416,
    META_ELLIPSE = 0x0418,
    META_RECTANGLE = 0x041B,
    META_SETPIXEL = 0x041F,
    META_TEXTOUT = 0x0521,
    META_EXTTEXTOUT = 0x0A32,
    META_EXTFLOODFILL = 0x0548,
    META_ROUNDRECT = 0x061C,
    META_PATBLT = 0x061D,
    META_ARC = 0x0817,
    META_PIE = 0x081A,
    META_CHORD = 0x0830,
    META_STRETCHDIB = 0x0F43,
};

// Records the calls as Windows-metafile records (16-bit words, arguments in
// reverse order as the format keeps them). Regions have no simple form
// there: fills, frames and inversions become pattern transfers of their
// rectangles, and a region clip its bounding box.
class WmfWriter : public MetafileSink {
public:
    void Call(uint32_t type, const int32_t* v, int count) override {
        switch (type) {
        case EMR_SETBKMODE:
            Words(META_SETBKMODE, {v[0]});
            break;
        case EMR_SETMAPMODE:
            Words(META_SETMAPMODE, {v[0]});
            break;
        case EMR_SETROP2:
            Words(META_SETROP2, {v[0]});
            break;
        case EMR_SETPOLYFILLMODE:
            Words(META_SETPOLYFILLMODE, {v[0]});
            break;
        case EMR_SETSTRETCHBLTMODE:
            Words(META_SETSTRETCHBLTMODE, {v[0]});
            break;
        case EMR_SETTEXTALIGN:
            Words(META_SETTEXTALIGN, {v[0]});
            break;
        case EMR_SETBKCOLOR:
        case EMR_SETTEXTCOLOR:
            // A colour takes two words, the low one first: 0x00FF8000 is written as 0x8000 and
            // 0x00FF. Words keeps such a bit pattern as it is.
            Words(type == EMR_SETBKCOLOR ? META_SETBKCOLOR : META_SETTEXTCOLOR,
                  {v[0] & 0xFFFF, int32_t(uint32_t(v[0]) >> 16)});
            break;
        case EMR_SETWINDOWORGEX:
        case EMR_SETWINDOWEXTEX:
        case EMR_SETVIEWPORTORGEX:
        case EMR_SETVIEWPORTEXTEX:
        case EMR_MOVETOEX:
        case EMR_LINETO:
        case EMR_OFFSETCLIPRGN: {
            uint16_t f = type == EMR_SETWINDOWORGEX     ? META_SETWINDOWORG
                         : type == EMR_SETWINDOWEXTEX   ? META_SETWINDOWEXT
                         : type == EMR_SETVIEWPORTORGEX ? META_SETVIEWPORTORG
                         : type == EMR_SETVIEWPORTEXTEX ? META_SETVIEWPORTEXT
                         : type == EMR_MOVETOEX         ? META_MOVETO
                         : type == EMR_LINETO           ? META_LINETO
                                                        : META_OFFSETCLIPRGN;
            // The y comes before the x, and the player reads them back in that order.
            Words(f, {v[1], v[0]});
            break;
        }
        case EMR_SETPIXELV:
            Words(META_SETPIXEL, {v[2] & 0xFFFF, int32_t(uint32_t(v[2]) >> 16), v[1], v[0]});
            break;
        case EMR_EXTFLOODFILL:
            Words(META_EXTFLOODFILL,
                  {v[3], v[2] & 0xFFFF, int32_t(uint32_t(v[2]) >> 16), v[1], v[0]});
            break;
        case EMR_RECTANGLE:
        case EMR_ELLIPSE:
        case EMR_INTERSECTCLIPRECT:
        case EMR_EXCLUDECLIPRECT: {
            uint16_t f = type == EMR_RECTANGLE           ? META_RECTANGLE
                         : type == EMR_ELLIPSE           ? META_ELLIPSE
                         : type == EMR_INTERSECTCLIPRECT ? META_INTERSECTCLIPRECT
                                                         : META_EXCLUDECLIPRECT;
            Words(f, {v[3], v[2], v[1], v[0]});
            break;
        }
        case EMR_ROUNDRECT:
            Words(META_ROUNDRECT, {v[5], v[4], v[3], v[2], v[1], v[0]});
            break;
        case EMR_ARC:
        case EMR_PIE:
        case EMR_CHORD:
            Words(type == EMR_ARC   ? META_ARC
                  : type == EMR_PIE ? META_PIE
                                    : META_CHORD,
                  {v[7], v[6], v[5], v[4], v[3], v[2], v[1], v[0]});
            break;
        case EMR_SAVEDC:
            Words(META_SAVEDC, {});
            break;
        case EMR_RESTOREDC:
            Words(META_RESTOREDC, {v[0]});
            break;
        // Calls without a case here, such as the brush origin, are left out of the recording.
        default:
            (void)count;
            break;
        }
    }

    void Points(uint32_t type, const POINT* points, int count) override {
        // The count is stored in a signed 16-bit word, so a longer run of points is cut at 32752.
        std::vector<int32_t> w{std::min(count, 0x7FF0)};
        for (int i = 0; i < w[0]; ++i)
            w.push_back(points[i].x), w.push_back(points[i].y);
        Words(type == EMR_POLYGON ? META_POLYGON : META_POLYLINE, w);
    }

    void Select(HGDIOBJ object) override {
        int slot = objects_.Find(object);
        // Stock objects go through the same path and get a slot and creation record of their own.
        // When the object cannot be described, nothing is written.
        if (slot < 0 && (slot = Create(object)) < 0) return;
        Words(META_SELECTOBJECT, {slot});
        DWORD kind = GetObjectType(object);
        // Region has to select brushes temporarily and uses this to return to the right one.
        if (kind == OBJ_BRUSH) brush_ = slot;
    }

    void Forget(HGDIOBJ object) override {
        int slot = objects_.Find(object);
        if (slot < 0) return;
        objects_.slots[size_t(slot)] = nullptr;
        Words(META_DELETEOBJECT, {slot});
        // A deleted slot may be given to another object, so it must no longer count as the current
        // brush.
        if (brush_ == slot) brush_ = -1;
    }

    void Region(uint32_t type, const BandList* bands, HGDIOBJ brush, int32_t a,
                int32_t b) override {
        if (type == EMR_EXTSELECTCLIPRGN) {
            // Copy and intersect are recorded as the region's bounding box; other modes and the
            // removal of the clip leave no record.
            if (bands && (a == RGN_COPY || a == RGN_AND)) {
                Rect box = BandsBounds(*bands);
                Words(META_INTERSECTCLIPRECT, {box.bottom, box.right, box.top, box.left});
            }
            return;
        }
        if (!bands) return;
        // A frame is first turned into the area it covers, `a` wide and `b` high, and is then
        // painted like a fill.
        BandList area = type == EMR_FRAMERGN ? FrameOfBands(*bands, a, b) : *bands;
        int keep = brush_;
        // A pattern transfer paints with the selected brush, so the given one is selected for the
        // time being. Paint and invert pass none and leave the selection alone.
        if (brush) {
            int slot = objects_.Find(brush);
            if (slot < 0 && (slot = Create(brush)) < 0) return;
            Words(META_SELECTOBJECT, {slot});
        }
        DWORD rop = type == EMR_INVERTRGN ? DSTINVERT : PATCOPY;
        ForEachBandRect(area, [&](int32_t l, int32_t t, int32_t r, int32_t bt) {
            // One transfer for each rectangle, with arguments in the order operation, height,
            // width, top, left.
            Words(META_PATBLT, {int32_t(rop & 0xFFFF), int32_t(rop >> 16), bt - t, r - l, t, l});
        });
        // Back to the brush before (never recorded yet: the context's white one).
        if (brush && keep >= 0)
            Words(META_SELECTOBJECT, {keep});
        else if (brush)
            Select(GetStockObject(WHITE_BRUSH));
    }

    void Blit(const int32_t d[4], const Surface* source, const int32_t s[4], DWORD rop) override {
        if (!source) {
            Words(META_PATBLT, {int32_t(rop & 0xFFFF), int32_t(rop >> 16), d[3], d[2], d[1], d[0]});
            return;
        }
        std::vector<uint8_t> info, bits;
        int32_t xSrc, ySrc;
        if (!CaptureBox(*source, s, info, bits, xSrc, ySrc)) return;
        // The same record serves equal and different sizes. Its 11 words come before the packed
        // bitmap, so the player looks for the bitmap at byte 22. The source's sizes keep their
        // signs, and xSrc and ySrc give the matching start.
        std::vector<int32_t> words{int32_t(rop & 0xFFFF),
                                   int32_t(rop >> 16),
                                   DIB_RGB_COLORS,
                                   s[3],
                                   s[2],
                                   ySrc,
                                   xSrc,
                                   d[3],
                                   d[2],
                                   d[1],
                                   d[0]};
        Words(META_STRETCHDIB, words, &info, &bits);
    }

    void Text(const TextRun& run) override {
        int count = int(std::min<size_t>(run.bytes.size(), 0x7FF0));
        UINT options = run.options & (ETO_OPAQUE | ETO_CLIPPED);
        // Compared with the count after the cut, so a run too long for the format is written
        // without advances.
        bool advances = !run.advances.empty() && run.advances.size() == size_t(count);
        std::vector<int32_t> w;
        // The extended record is used when there is a rectangle or advances to keep; plain text
        // takes the simple one, which has neither.
        if (advances || options) {
            w = {run.y, run.x, count, int32_t(options)};
            if (options)
                w.insert(w.end(), {run.rect.left, run.rect.top, run.rect.right, run.rect.bottom});
        } else {
            w = {count};
        }
        // Two characters a word, the first in the low byte, so the bytes stay in reading order.
        // "ABC" becomes 0x4241 and 0x0043.
        for (int i = 0; i < count; i += 2)
            w.push_back(uint8_t(run.bytes[size_t(i)]) |
                        (i + 1 < count ? uint8_t(run.bytes[size_t(i + 1)]) << 8 : 0));
        if (advances || options) {
            if (advances) w.insert(w.end(), run.advances.begin(), run.advances.end());
            Words(META_EXTTEXTOUT, w);
            return;
        }
        // In the simple record the place follows the text, y before x.
        w.push_back(run.y), w.push_back(run.x);
        Words(META_TEXTOUT, w);
    }

    std::vector<uint8_t> Finish() override {
        Words(META_EOF, {});
        Bytes h;
        h.U16(1), h.U16(9), h.U16(0x300);
        // The size counts 16-bit words, header included. An empty recording has 18 bytes of header
        // and 6 of end record, which gives 12.
        h.U32(uint32_t((18 + body_.b.size()) / 2));
        // The largest number of slots in use at one time. WmfPlayer makes a table of this size and
        // fails when it is full.
        h.U16(uint16_t(std::max<size_t>(objects_.slots.size(), 0)));
        h.U32(maxRecord_);
        h.U16(0);
        h.Put(body_.b);
        return std::move(h.b);
    }

private:
    // Writes one record: its size in words, the function, the parameters and, if given, a packed
    // bitmap. `info` and `bits` must be passed together, as `bits` is used whenever `info` is set.
    void Words(uint16_t function, const std::vector<int32_t>& words,
               const std::vector<uint8_t>* info = nullptr,
               const std::vector<uint8_t>* bits = nullptr) {
        size_t extra = (info ? info->size() + bits->size() : 0);
        // Three words for the size and function, one for each parameter, and the bitmap's bytes
        // rounded up to whole words.
        uint32_t size = uint32_t(3 + words.size() + (extra + 1) / 2);
        body_.U32(size);
        body_.U16(function);
        // Values from 0x8000 to 0xFFFF are taken as raw words, such as half a colour: 0x8000
        // becomes -32768, which has the same bits. Without this step Clamp16 would turn them into
        // 0x7FFF. Larger values saturate, so 70000 is written as 32767.
        for (int32_t w : words)
            body_.U16(uint16_t(Clamp16(w >= 0x8000 && w <= 0xFFFF ? w - 0x10000 : w)));
        if (info) body_.Put(*info), body_.Put(*bits), body_.Pad(2);
        maxRecord_ = std::max(maxRecord_, size);
    }

    // Writes the creation record and then takes a slot, or returns -1 with nothing written. The
    // record does not name the slot; the player arrives at the same one because both take the
    // lowest that is free.
    int Create(HGDIOBJ object) {
        ObjectForm form;
        if (!DescribeObject(object, form)) return -1;
        if (form.kind == OBJ_PEN) {
            Words(META_CREATEPENINDIRECT,
                  {int32_t(form.pen.elpPenStyle & 0xFFFF), int32_t(form.pen.elpWidth), 0,
                   int32_t(form.pen.elpColor & 0xFFFF), int32_t(form.pen.elpColor >> 16)});
        } else if (form.kind == OBJ_BRUSH && form.tiled) {
            std::vector<uint8_t> info, bits;
            EncodeDib(form.tile, 8, 8, form.mono, info, bits);
            // Two words precede the packed bitmap, so the player skips four bytes to reach it.
            Words(META_DIBCREATEPATTERNBRUSH, {5, DIB_RGB_COLORS}, &info, &bits);
        } else if (form.kind == OBJ_BRUSH) {
            Words(META_CREATEBRUSHINDIRECT,
                  {int32_t(form.brush.lbStyle == BS_PATTERN ? BS_SOLID : form.brush.lbStyle),
                   int32_t(form.brush.lbColor & 0xFFFF), int32_t(form.brush.lbColor >> 16),
                   int32_t(form.brush.lbHatch & 0xFFFF)});
        } else {
            const LOGFONTA& f = form.font;
            // The byte-sized fields are packed two a word, low byte first, which puts them in
            // memory in the order of LOGFONTA. The player copies them back as eight bytes from
            // byte 10, and the name from byte 18.
            std::vector<int32_t> w{f.lfHeight,
                                   f.lfWidth,
                                   f.lfEscapement,
                                   f.lfOrientation,
                                   f.lfWeight,
                                   f.lfItalic | f.lfUnderline << 8,
                                   f.lfStrikeOut | f.lfCharSet << 8,
                                   f.lfOutPrecision | f.lfClipPrecision << 8,
                                   f.lfQuality | f.lfPitchAndFamily << 8};
            for (int i = 0; i < 32; i += 2)
                w.push_back(uint8_t(f.lfFaceName[i]) | uint8_t(f.lfFaceName[i + 1]) << 8);
            Words(META_CREATEFONTINDIRECT, w);
        }
        return objects_.Take(object);
    }

    Bytes body_;
    ObjectSlots objects_;
    // The longest record in words, for the header. It starts at 3, the size of a record without
    // parameters.
    uint32_t maxRecord_ = 3;
    // The slot of the brush last selected through Select; -1 when none was, or when it has been
    // deleted.
    int brush_ = -1;
};

// A view into the scanned buffer, not a copy. Word indices count from the first parameter, after
// the six bytes of size and function.
struct WmfRecord {
    uint16_t function;
    uint32_t words;   // parameter words
    const uint8_t* p; // the parameters
    int16_t W(uint32_t i) const { return GetI16(p + 2 * i); }
    uint16_t U(uint32_t i) const { return Get16(p + 2 * i); }
    uint32_t Color(uint32_t i) const { return uint32_t(U(i)) | uint32_t(U(i + 1)) << 16; }
};

// The words of an extended text record before its advances: the place,
// count and options, the rectangle when the options use one, the text.
uint32_t ExtTextWords(const WmfRecord& r) {
    // Reads words 2 and 3, so the record needs at least four. Five characters with a rectangle
    // make 4 + 4 + 3 = 11 words; a negative count is taken as 0.
    bool rect = r.U(3) & (ETO_OPAQUE | ETO_CLIPPED);
    return 4 + (rect ? 4 : 0) + (uint32_t(std::max<int16_t>(r.W(2), 0)) + 1) / 2;
}

// The parameter words each function needs at least (0: not read, skipped).
uint32_t WmfWords(uint16_t function) {
    // Zero covers functions without parameters as well as unknown ones, so both pass the length
    // check and unknown ones are skipped in play.
    switch (function) {
    case META_SAVEDC:
    case META_EOF:
        return 0;
    case META_SETBKMODE:
    case META_SETMAPMODE:
    case META_SETROP2:
    case META_SETPOLYFILLMODE:
    case META_SETSTRETCHBLTMODE:
    case META_RESTOREDC:
    case META_SELECTOBJECT:
    case META_SETTEXTALIGN:
    case META_DELETEOBJECT:
    case META_POLYGON:
    case META_POLYLINE:
    case META_TEXTOUT:
        return 1;
    case META_EXTTEXTOUT:
        return 4;
    case META_SETBKCOLOR:
    case META_SETTEXTCOLOR:
    case META_SETWINDOWORG:
    case META_SETWINDOWEXT:
    case META_SETVIEWPORTORG:
    case META_SETVIEWPORTEXT:
    case META_LINETO:
    case META_MOVETO:
    case META_OFFSETCLIPRGN:
    case META_DIBCREATEPATTERNBRUSH:
        return 2;
    case META_EXCLUDECLIPRECT:
    case META_INTERSECTCLIPRECT:
    case META_ELLIPSE:
    case META_RECTANGLE:
    case META_SETPIXEL:
    case META_CREATEBRUSHINDIRECT:
        return 4;
    case META_CREATEPENINDIRECT:
    case META_EXTFLOODFILL:
        return 5;
    case META_ROUNDRECT:
    case META_PATBLT:
        return 6;
    case META_ARC:
    case META_PIE:
    case META_CHORD:
        return 8;
    case META_STRETCHDIB:
        return 11;
    case META_CREATEFONTINDIRECT:
        return 9;
    default:
        return 0;
    }
}

bool WmfRecordFits(const WmfRecord& r) {
    // Comes first because the cases below read parameters that a shorter record would not have.
    if (r.words < WmfWords(r.function)) return false;
    switch (r.function) {
    case META_POLYGON:
    case META_POLYLINE:
        // One word for the count and two for each point, so three points need 7.
        return r.W(0) >= 0 && uint32_t(r.W(0)) * 2 + 1 <= r.words;
    case META_TEXTOUT:
        // The count, the text in pairs and the place: five characters need 1 + 3 + 2 = 6 words.
        return r.W(0) >= 0 && (uint32_t(r.W(0)) + 1) / 2 + 3 <= r.words;
    case META_EXTTEXTOUT:
        return r.W(2) >= 0 && ExtTextWords(r) <= r.words;
    default:
        return true;
    }
}

bool ScanWinMetafile(const uint8_t* data, size_t size, std::vector<WmfRecord>* records,
                     uint16_t* objects) {
    // 18 bytes is the header, and the format is made of 16-bit words.
    if (!data || size < 18 || size > 0x7FFFFFFF || size % 2) return false;
    uint16_t type = Get16(data);
    if ((type != 1 && type != 2) || Get16(data + 2) != 9) return false;
    // The stated size is in words and must match the bytes exactly.
    if (uint64_t(Get32(data + 6)) * 2 != size) return false;
    if (objects) *objects = Get16(data + 10);
    size_t at = 18;
    bool ended = false;
    while (at < size) {
        if (ended || size - at < 6) return false;
        uint64_t words = Get32(data + at);
        // Three words are the smallest record, which also keeps the loop moving. The length is
        // held in 64 bits so that doubling it cannot wrap.
        if (words < 3 || words * 2 > size - at) return false;
        WmfRecord r{Get16(data + at + 4), uint32_t(words - 3), data + at + 6};
        if (!WmfRecordFits(r)) return false;
        ended = r.function == META_EOF;
        if (records) records->push_back(r);
        at += size_t(words) * 2;
    }
    // True when the last record was the end record; one found earlier is refused at the next turn
    // of the loop.
    return ended;
}

// Plays Windows-metafile records on a context (an enhanced-metafile
// recorder when converting). MM_ANISOTROPIC maps the window onto `extent`
// pixels when one is given.
class WmfPlayer {
public:
    // Keeps the pointer `extent`, not a copy, so the size has to outlive the player. The table has
    // a fixed number of slots, taken from the metafile's header.
    WmfPlayer(HDC dc, uint16_t objects, const SIZEL* extent) : dc_(dc), extent_(extent) {
        slots_.assign(objects, nullptr);
    }

    bool Play(const std::vector<WmfRecord>& records) {
        int level = SaveDC(dc_);
        bool sound = true;
        for (const WmfRecord& r : records)
            if (!One(r)) {
                sound = false;
                break;
            }
        // The context is restored first so that no recorded object is still selected when it is
        // deleted.
        RestoreDC(dc_, level);
        for (HGDIOBJ object : slots_)
            if (object) DeleteObject(object);
        return sound;
    }

private:
    int32_t Axis(int axis, int32_t v) const {
        // With a window extent of 200 and 100 pixels to fill, 50 becomes 25. Without an extent, or
        // in another mode, the coordinate is just moved by the window's origin.
        int64_t d = int64_t(v) - org_[axis];
        if (mapMode_ == MM_ANISOTROPIC && extent_ && ext_[0] && ext_[1])
            d = d * (axis ? extent_->cy : extent_->cx) / ext_[axis];
        return int32_t(std::clamp<int64_t>(d, -32768, 32767));
    }
    int32_t X(int32_t v) const { return Axis(0, v); }
    int32_t Y(int32_t v) const { return Axis(1, v); }
    // The difference between two mapped places, so the origin cancels out. With origin 10, window
    // 200 and 100 pixels, DX(50) is 20 - (-5) = 25.
    int32_t DX(int32_t v) const { return X(v) - X(0); }
    int32_t DY(int32_t v) const { return Y(v) - Y(0); }

    // Puts the object in the first empty slot, the rule by which later records number it. A null
    // object takes no slot and does not stop the play.
    bool Keep(HGDIOBJ object) {
        if (!object) return true;
        for (HGDIOBJ& slot : slots_)
            if (!slot) {
                slot = object;
                return true;
            }
        // A full table means that the records make more objects than the header announced; the
        // object is deleted here because no slot would own it.
        DeleteObject(object);
        return false;
    }

    bool One(const WmfRecord& r) {
        switch (r.function) {
        case META_SETBKMODE:
            SetBkMode(dc_, r.W(0));
            break;
        case META_SETMAPMODE:
            // The mode and window are kept in the player and not set on the context, as Axis does
            // the mapping before each call.
            mapMode_ = r.W(0);
            break;
        case META_SETROP2:
            SetROP2(dc_, r.W(0));
            break;
        case META_SETPOLYFILLMODE:
            SetPolyFillMode(dc_, r.W(0));
            break;
        case META_SETSTRETCHBLTMODE:
            SetStretchBltMode(dc_, r.W(0));
            break;
        case META_SETTEXTALIGN:
            SetTextAlign(dc_, r.U(0));
            break;
        case META_SETBKCOLOR:
            SetBkColor(dc_, r.Color(0));
            break;
        case META_SETTEXTCOLOR:
            SetTextColor(dc_, r.Color(0));
            break;
        case META_SETWINDOWORG:
            // Parameters are stored in reverse, so word 1 is the x and word 0 the y.
            org_[0] = r.W(1), org_[1] = r.W(0);
            break;
        case META_SETWINDOWEXT:
            ext_[0] = r.W(1), ext_[1] = r.W(0);
            break;
        case META_SETVIEWPORTORG:
        case META_SETVIEWPORTEXT:
            // The viewport is ignored: `extent_` takes its place when the picture is scaled.
            break;
        case META_LINETO:
            LineTo(dc_, X(r.W(1)), Y(r.W(0)));
            break;
        case META_MOVETO:
            MoveToEx(dc_, X(r.W(1)), Y(r.W(0)), nullptr);
            break;
        case META_OFFSETCLIPRGN:
            OffsetClipRgn(dc_, DX(r.W(1)), DY(r.W(0)));
            break;
        case META_SETPIXEL:
            SetPixel(dc_, X(r.W(3)), Y(r.W(2)), r.Color(0));
            break;
        case META_EXTFLOODFILL:
            // Word 0 is the kind of fill, words 1 and 2 the colour, then y and x.
            ExtFloodFill(dc_, X(r.W(4)), Y(r.W(3)), r.Color(1), r.U(0));
            break;
        case META_RECTANGLE:
            Rectangle(dc_, X(r.W(3)), Y(r.W(2)), X(r.W(1)), Y(r.W(0)));
            break;
        case META_ELLIPSE:
            Ellipse(dc_, X(r.W(3)), Y(r.W(2)), X(r.W(1)), Y(r.W(0)));
            break;
        case META_INTERSECTCLIPRECT:
            IntersectClipRect(dc_, X(r.W(3)), Y(r.W(2)), X(r.W(1)), Y(r.W(0)));
            break;
        case META_EXCLUDECLIPRECT:
            ExcludeClipRect(dc_, X(r.W(3)), Y(r.W(2)), X(r.W(1)), Y(r.W(0)));
            break;
        case META_ROUNDRECT:
            RoundRect(dc_, X(r.W(5)), Y(r.W(4)), X(r.W(3)), Y(r.W(2)), DX(r.W(1)), DY(r.W(0)));
            break;
        case META_ARC:
        case META_PIE:
        case META_CHORD: {
            auto call = r.function == META_ARC ? Arc : r.function == META_PIE ? Pie : Chord;
            call(dc_, X(r.W(7)), Y(r.W(6)), X(r.W(5)), Y(r.W(4)), X(r.W(3)), Y(r.W(2)), X(r.W(1)),
                 Y(r.W(0)));
            break;
        }
        case META_SAVEDC:
            SaveDC(dc_);
            ++depth_;
            break;
        case META_RESTOREDC: {
            int relative = r.W(0);
            // Limits the restore to saves made by the records themselves, so the level saved by
            // Play stays in place.
            if (relative >= 0 || -relative > depth_) return false;
            RestoreDC(dc_, relative);
            depth_ += relative;
            break;
        }
        case META_POLYGON:
        case META_POLYLINE: {
            // WmfRecordFits has made sure that the count is not negative and that the points lie
            // in the record.
            std::vector<POINT> points(size_t(r.W(0)));
            for (size_t i = 0; i < points.size(); ++i)
                points[i] = POINT{X(r.W(uint32_t(1 + 2 * i))), Y(r.W(uint32_t(2 + 2 * i)))};
            if (r.function == META_POLYGON)
                Polygon(dc_, points.data(), int(points.size()));
            else
                Polyline(dc_, points.data(), int(points.size()));
            break;
        }
        case META_EXTTEXTOUT: {
            // Subtracting the text's own words gives where it starts: word 4, or word 8 when there
            // is a rectangle.
            uint32_t n = uint32_t(r.W(2)), text = ExtTextWords(r) - (n + 1) / 2;
            UINT options = r.U(3) & (ETO_OPAQUE | ETO_CLIPPED);
            // Unlike the other boxes, this rectangle is stored in the order left, top, right,
            // bottom.
            RECT box = options ? RECT{X(r.W(4)), Y(r.W(5)), X(r.W(6)), Y(r.W(7))} : RECT{};
            // The advances, when the record holds them all, played as the
            // distances between the played places of the characters.
            std::vector<int> advances;
            if (ExtTextWords(r) + n <= r.words) {
                int32_t along = r.W(1);
                for (uint32_t i = 0; i < n; ++i) {
                    int32_t next = along + r.W(ExtTextWords(r) + i);
                    advances.push_back(X(next) - X(along));
                    along = next;
                }
            }
            ExtTextOutA(dc_, X(r.W(1)), Y(r.W(0)), options, options ? &box : nullptr,
                        reinterpret_cast<const char*>(r.p + 2 * text), n,
                        advances.empty() ? nullptr : advances.data());
            break;
        }
        case META_TEXTOUT: {
            uint32_t n = uint32_t(r.W(0)), words = (n + 1) / 2;
            std::string text(reinterpret_cast<const char*>(r.p + 2), n);
            // The place lies behind the text: after the count and `words` words come y and then x.
            TextOutA(dc_, X(r.W(2 + words)), Y(r.W(1 + words)), text.c_str(), int(n));
            break;
        }
        case META_SELECTOBJECT:
        case META_DELETEOBJECT: {
            uint16_t slot = r.U(0);
            // Here an empty or unknown slot ends the play, unlike in EmfPlayer, which passes over
            // the selection of an empty one.
            if (slot >= slots_.size() || !slots_[slot]) return false;
            if (r.function == META_SELECTOBJECT) {
                SelectObject(dc_, slots_[slot]);
            } else if (DeleteObject(slots_[slot])) {
                // Emptied so that the next object made takes this slot again, as the writer
                // assumed.
                slots_[slot] = nullptr;
            } else {
                return false;
            }
            break;
        }
        case META_CREATEPENINDIRECT:
            // Word 2 is the y of the width and is not read. Widths of 0 and 1 stay unscaled.
            return Keep(CreatePen(r.W(0), PenWidth(r.W(1) > 1 ? DX(r.W(1)) : r.W(1)), r.Color(3)));
        case META_CREATEBRUSHINDIRECT: {
            LOGBRUSH brush{r.U(0), r.Color(1), r.U(3)};
            // A record cannot hold a bitmap handle, so a pattern style plays as solid, as in
            // EmfPlayer.
            if (brush.lbStyle == BS_PATTERN) brush.lbStyle = BS_SOLID;
            return Keep(CreateBrushIndirect(&brush));
        }
        case META_DIBCREATEPATTERNBRUSH: {
            // The first two words are parameters; the rest is the packed bitmap.
            HBITMAP pattern = DecodePackedDib(r.p + 4, (r.words - 2) * 2);
            if (!pattern) return false;
            HBRUSH brush = CreatePatternBrush(pattern);
            DeleteObject(pattern);
            return Keep(brush);
        }
        case META_CREATEFONTINDIRECT: {
            LOGFONTA font{};
            font.lfHeight = r.W(0), font.lfWidth = r.W(1), font.lfEscapement = r.W(2);
            font.lfOrientation = r.W(3), font.lfWeight = r.W(4);
            std::memcpy(&font.lfItalic, r.p + 10, 8);
            // The name may be shorter than its full field, so just the bytes present are copied,
            // at most 31 to leave the closing zero.
            uint32_t nameBytes = std::min<uint32_t>((r.words - 9) * 2, 31);
            std::memcpy(font.lfFaceName, r.p + 18, nameBytes);
            font.lfFaceName[31] = 0;
            return Keep(CreateFontIndirectA(&font));
        }
        case META_PATBLT:
            PatBlt(dc_, X(r.W(5)), Y(r.W(4)), DX(r.W(3)), DY(r.W(2)), r.Color(0));
            break;
        case META_STRETCHDIB: {
            // The bitmap follows the 11 parameter words, hence byte 22.
            HBITMAP bitmap = DecodePackedDib(r.p + 22, (r.words - 11) * 2);
            if (!bitmap) return false;
            HDC memory = CreateCompatibleDC(dc_);
            HGDIOBJ old = SelectObject(memory, bitmap);
            StretchBlt(dc_, X(r.W(10)), Y(r.W(9)), DX(r.W(8)), DY(r.W(7)), memory, r.W(6), r.W(5),
                       r.W(4), r.W(3), r.Color(0));
            // Deselected before the context and bitmap are deleted, since a bitmap in use cannot
            // be deleted.
            SelectObject(memory, old);
            DeleteDC(memory);
            DeleteObject(bitmap);
            break;
        }
        default:
            break;
        }
        return true;
    }

    HDC dc_;
    // The pixels the window is mapped onto; null when the picture is played unscaled.
    const SIZEL* extent_;
    std::vector<HGDIOBJ> slots_;
    int32_t mapMode_ = MM_TEXT;
    int32_t org_[2] = {0, 0}, ext_[2] = {1, 1};
    // How many saves the records have made and not yet undone.
    int depth_ = 0;
};

UINT CopyOut(const std::vector<uint8_t>& bytes, UINT size, void* bits) {
    // A null buffer asks for the size needed. A buffer too small gets nothing and the answer is 0,
    // so a caller does not receive half a metafile.
    if (!bits) return UINT(bytes.size());
    if (size < bytes.size()) return 0;
    std::memcpy(bits, bytes.data(), bytes.size());
    return UINT(bytes.size());
}

} // namespace

// --- Enhanced metafiles ---

HDC CreateEnhMetaFileA(HDC reference, LPCSTR file, const RECT* frame, LPCSTR description) {
    // Recording to a file is not supported, so a file name gives null.
    if (file) return nullptr;
    return NewMetafileContext(std::make_unique<EmfWriter>(reference, frame, description), reference,
                              true);
}

HENHMETAFILE CloseEnhMetaFile(HDC dc) {
    // Checked first because TakeMetafileSink also accepts a Windows-metafile context. On success
    // the context is deleted, so its handle must not be used again.
    if (GetObjectType(dc) != OBJ_ENHMETADC) return nullptr;
    std::unique_ptr<MetafileSink> sink = TakeMetafileSink(dc);
    return static_cast<HENHMETAFILE>(NewMetafileObject(sink->Finish(), true));
}

UINT GetEnhMetaFileBits(HENHMETAFILE metafile, UINT size, BYTE* bits) {
    const std::vector<uint8_t>* bytes = MetafileObjectBytes(metafile, true);
    return bytes ? CopyOut(*bytes, size, bits) : 0;
}

HENHMETAFILE SetEnhMetaFileBits(UINT size, const BYTE* bits) {
    // Scanned before it becomes an object. The bytes are then copied, so the caller may free its
    // buffer.
    if (!ScanEnhMetafile(bits, size, nullptr)) return nullptr;
    return static_cast<HENHMETAFILE>(
        NewMetafileObject(std::vector<uint8_t>(bits, bits + size), true));
}

UINT GetEnhMetaFileHeader(HENHMETAFILE metafile, UINT size, ENHMETAHEADER* header) {
    const std::vector<uint8_t>* bytes = MetafileObjectBytes(metafile, true);
    if (!bytes) return 0;
    // A null header asks for the size of the structure.
    if (!header) return sizeof(ENHMETAHEADER);
    ENHMETAHEADER h = HeaderOf(*bytes);
    // A smaller buffer gets the leading part of the header, and the number of bytes copied is
    // returned.
    UINT n = std::min<UINT>(size, sizeof h);
    std::memcpy(header, &h, n);
    return n;
}

HENHMETAFILE CopyEnhMetaFileA(HENHMETAFILE metafile, LPCSTR file) {
    const std::vector<uint8_t>* bytes = MetafileObjectBytes(metafile, true);
    if (!bytes || file) return nullptr;
    // The new object has its own copy of the bytes, so either of the two can be deleted without
    // affecting the other.
    return static_cast<HENHMETAFILE>(NewMetafileObject(*bytes, true));
}

BOOL DeleteEnhMetaFile(HENHMETAFILE metafile) {
    // Makes sure that the handle is an enhanced metafile, so that an object of another kind is not
    // deleted through this call.
    if (!MetafileObjectBytes(metafile, true)) return FALSE;
    return DeleteMetafileObject(metafile);
}

BOOL PlayEnhMetaFile(HDC dc, HENHMETAFILE metafile, const RECT* rect) {
    const std::vector<uint8_t>* bytes = MetafileObjectBytes(metafile, true);
    if (!bytes || !rect || GetObjectType(dc) == 0) return FALSE;
    // The bytes are copied: a record may delete or replace nothing of them,
    // but the object table may move while the play makes objects.
    std::vector<uint8_t> copy = *bytes;
    std::vector<EmfRecord> records;
    // The records point into `copy`, which therefore has to stay alive and unchanged until Play
    // returns.
    if (!ScanEnhMetafile(copy.data(), copy.size(), &records)) return FALSE;
    EmfPlayer player(dc, HeaderOf(copy), *rect);
    return player.Play(records) ? TRUE : FALSE;
}

// --- Windows metafiles ---

UINT GetWinMetaFileBits(HENHMETAFILE metafile, UINT size, BYTE* bits, int mapMode, HDC reference) {
    // Converts by playing the enhanced metafile on a context whose sink is a WmfWriter. The
    // conversion runs in full even when the caller asks just for the size.
    const std::vector<uint8_t>* bytes = MetafileObjectBytes(metafile, true);
    if (!bytes) return 0;
    ENHMETAHEADER h = HeaderOf(*bytes);
    double px = h.szlMillimeters.cx > 0 ? h.szlDevice.cx / (h.szlMillimeters.cx * 100.0) : 0;
    double py = h.szlMillimeters.cy > 0 ? h.szlDevice.cy / (h.szlMillimeters.cy * 100.0) : 0;
    // The frame's size in pixels: a width of 13550 on a device of 1024 pixels and 271 mm gives
    // 512. Rounding changes it by half a pixel at most, so EmfPlayer plays it one to one.
    RECT rect{0, 0, LONG(std::lround((double(h.rclFrame.right) - h.rclFrame.left) * px)),
              LONG(std::lround((double(h.rclFrame.bottom) - h.rclFrame.top) * py))};
    HDC dc = NewMetafileContext(std::make_unique<WmfWriter>(), reference, false);
    if (mapMode == MM_ANISOTROPIC) {
        // The window is the picture in pixels; the reader scales it to its extents.
        MetafileSink* sink = MetafileSinkOf(dc);
        int32_t mode = MM_ANISOTROPIC, origin[2] = {0, 0}, extent[2] = {rect.right, rect.bottom};
        // Sent straight to the sink and not through the context. The records are written, but the
        // context's own mapping is unchanged, so the played coordinates are not scaled. They must
        // come first, as a reader applies them to what follows.
        sink->Call(EMR_SETMAPMODE, &mode, 1);
        sink->Call(EMR_SETWINDOWORGEX, origin, 2);
        sink->Call(EMR_SETWINDOWEXTEX, extent, 2);
    }
    PlayEnhMetaFile(dc, metafile, &rect);
    // Taking the sink also deletes the context.
    std::vector<uint8_t> out = TakeMetafileSink(dc)->Finish();
    return CopyOut(out, size, bits);
}

HENHMETAFILE SetWinMetaFileBits(UINT size, const BYTE* bits, HDC reference,
                                const METAFILEPICT* picture) {
    std::vector<WmfRecord> records;
    uint16_t objects = 0;
    if (!ScanWinMetafile(bits, size, &records, &objects)) return nullptr;
    SIZEL pixels, millimetres;
    ReferenceSize(reference, pixels, millimetres);
    // The picture's size counts when its mode is MM_ANISOTROPIC and both extents are positive.
    // Otherwise no frame is given, and the recorder works one out from what is drawn.
    bool scaled =
        picture && picture->mm == MM_ANISOTROPIC && picture->xExt > 0 && picture->yExt > 0;
    RECT frame{0, 0, scaled ? picture->xExt : 0, scaled ? picture->yExt : 0};
    // The extents in hundredths of a millimetre turned into pixels of the reference device, the
    // size onto which the player maps the window.
    SIZEL extent{LONG(std::lround(double(frame.right) * pixels.cx / (millimetres.cx * 100.0))),
                 LONG(std::lround(double(frame.bottom) * pixels.cy / (millimetres.cy * 100.0)))};
    HDC dc = CreateEnhMetaFileA(reference, nullptr, scaled ? &frame : nullptr, nullptr);
    WmfPlayer player(dc, objects, scaled ? &extent : nullptr);
    bool sound = player.Play(records);
    // The recording is closed even when the play failed, because closing is what deletes the
    // context; the incomplete metafile is then thrown away.
    HENHMETAFILE metafile = CloseEnhMetaFile(dc);
    if (!sound) {
        DeleteEnhMetaFile(metafile);
        return nullptr;
    }
    return metafile;
}

HMETAFILE SetMetaFileBitsEx(UINT size, const BYTE* bits) {
    // As with enhanced metafiles, the bytes are scanned in full before they are copied into an
    // object.
    if (!ScanWinMetafile(bits, size, nullptr, nullptr)) return nullptr;
    return static_cast<HMETAFILE>(
        NewMetafileObject(std::vector<uint8_t>(bits, bits + size), false));
}

UINT GetMetaFileBitsEx(HMETAFILE metafile, UINT size, void* bits) {
    const std::vector<uint8_t>* bytes = MetafileObjectBytes(metafile, false);
    return bytes ? CopyOut(*bytes, size, bits) : 0;
}

BOOL DeleteMetaFile(HMETAFILE metafile) {
    // Asks for the Windows kind, so an enhanced metafile's handle is refused here.
    if (!MetafileObjectBytes(metafile, false)) return FALSE;
    return DeleteMetafileObject(metafile);
}

} // namespace win32
