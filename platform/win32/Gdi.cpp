/*
 * Draws lines, shapes, bitmaps and regions in software behind the Windows GDI calls, and keeps the
 * handles, objects and contexts those calls work on. Objects live in one table, made with its
 * stock objects on first use, and a handle is a table entry times four. A typical drawing call
 * finds its context, maps logical points to surface pixels, turns the selected pen and brush into
 * paints, works out the clip and hands the result to the raster and band functions. A context that
 * owns a metafile sink passes its calls there instead. Bitmaps whose bits are kept apart from
 * their surface are unpacked before drawing and packed again afterwards, so code that touches
 * pixels must stay inside that bracket.
 */
#include "platform/win32/Gdi.h"
#include "platform/win32/BitmapSurfaces.h"

#include "platform/win32/MetafileSink.h"
#include "platform/win32/Metafiles.h"

#include "platform/screen/DrawingRecorder.h"
#include "platform/screen/Raster.h"
#include "platform/screen/SurfaceCopy.h"
#include "platform/win32/GdiBands.h"
#include "platform/win32/GdiTextTarget.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <new>
#include <vector>

namespace win32 {

namespace {

// Free marks an unused slot of the table. Passed to Lookup as the wanted kind it has a second
// meaning: an object of whatever kind, so long as it is live.
enum class Kind { Free, Pen, Brush, Font, Bitmap, Region, Palette, Context, Metafile };
enum class Device { Screen, Printer, Palette };

// The style keeps the whole style word, end cap and geometric bits included, so readers mask out
// the part they need. The tile counts only while patterned is set.
struct PenData {
    DWORD style = PS_SOLID;
    int32_t width = 1;
    COLORREF color = 0;
    // Decides which record GetObjectA hands back: EXTLOGPEN for a pen from ExtCreatePen, LOGPEN
    // for one from CreatePen.
    bool extended = false;
    bool patterned = false;
    uint32_t tile[64] = {};
    // The tile came from a 1-bit bitmap. Its two colours are then replaced at drawing time by the
    // context's text and background colours, so one pen can look different in two contexts.
    bool tileMono = false;
};

struct BrushData {
    UINT style = BS_SOLID;
    COLORREF color = 0;
    int hatch = 0;
    uint32_t tile[64] = {}; // BS_PATTERN: the bitmap's 8 × 8 pixels
    bool tileMono = false;
};

// The surface holds one 32-bit pixel per dot whatever the depth says; the depth tells how the
// bitmap presents itself and how a section's own bits are packed.
struct BitmapData {
    Surface surface;
    // A section's own bits when they are not the surface's buffer.
    std::vector<uint8_t> bits;
    // Set by CreateDIBSection, whose caller gets a pointer to the bits and may write there between
    // two drawing calls.
    bool section = false;
    // The caller's pointer is the surface's own pixel buffer, which works just for a 32-bit
    // top-down section; LoadSectionBits and StoreSectionBits then have nothing to do.
    bool sharedBits = false;
    bool bottomUp = false;
    int16_t depth = 32;
    // A section's colours for depths up to 8, as 0x00RRGGBB pixels indexed by the stored value;
    // empty for deeper sections and plain bitmaps.
    std::vector<uint32_t> table;
    uint32_t selectedInto = 0; // the context's entry, 0 when none
};

// What SaveDC copies and RestoreDC brings back. Objects are named by table entry, 0 for none, so a
// saved state holds no pointers into the table.
struct ContextState {
    uint32_t pen = 0, brush = 0, font = 0, bitmap = 0, palette = 0;
    COLORREF textColor = 0, backColor = 0xFFFFFF;
    int backMode = OPAQUE, rop2 = R2_COPYPEN, stretchMode = BLACKONWHITE, mapMode = MM_TEXT;
    int polyFillMode = ALTERNATE, graphicsMode = GM_COMPATIBLE;
    UINT textAlign = 0;
    POINT position{0, 0};
    // The extents count only in MM_ANISOTROPIC mode, and ToDevice ignores a pair whose window
    // extents hold a zero. The origins count in every mode.
    POINT windowOrg{0, 0}, windowExt{1, 1}, viewportOrg{0, 0}, viewportExt{1, 1};
    // Tells no clip from an empty one: false lets everything through, while true with an empty
    // list lets nothing through. Code that empties the clip must therefore leave this set.
    bool clipped = false;
    // Kept in device coordinates without the page offset, so a printer page's clip has to be
    // shifted by that offset before it meets the surface.
    BandList clip;
};

struct ContextData {
    Device device = Device::Screen;
    bool information = false;
    // Made by CreateCompatibleDC. Such a context has a bitmap selected from the start, and its
    // surface pointer leads into that bitmap, so the two have to change together.
    bool memory = false;
    bool printer = false;
    bool palette = false;
    // Not owned: it leads into the selected bitmap, into the page below, or to a surface the
    // caller of CreateSurfaceDC keeps alive.
    Surface* surface = nullptr;    // the surface drawn into (null: nothing drawn)
    std::unique_ptr<Surface> page; // a printer page's own surface
    POINT pageOffset{0, 0};        // device (0, 0) on the page surface
    bool landscape = false;
    // A printer's page as its device mode sets it: resolution and the
    // sheet in pixels in its orientation; the printable area lies a quarter
    // inch inside every edge.
    int dpiX = 300, dpiY = 300;
    int sheetWidth = 2550, sheetHeight = 3300;
    POINT printableOffset{75, 75};
    // A second clip set from outside through SetDCSystemClip. It is in surface coordinates, lies
    // outside the saved state, and so survives SaveDC and RestoreDC untouched.
    bool systemClipped = false;
    BandList systemClip;
    // The clip a drawing call last worked out from the context's own clip,
    // its system clip and its page offset, with what it was made from: the
    // calls between two clip changes take it as it stands.
    struct MergedClip {
        bool made = false, withSystem = false;
        BandList own, system, merged;
        POINT offset{0, 0};
    };
    // Mutable because ClipNow gets a const context yet refreshes this cache.
    mutable MergedClip mergedClip;
    ContextState state;
    std::vector<ContextState> saved;
    // A metafile context's recorder (its calls draw nowhere).
    std::unique_ptr<MetafileSink> sink;
    bool enhancedMetafile = false;
};

// One record with a part for each kind; the part that belongs to the current kind is the one that
// means anything. Contexts and bitmaps sit behind pointers, so their addresses hold when the table
// grows, but a pen, a font or a region moves with it.
struct GdiObject {
    Kind kind = Kind::Free;
    bool stock = false;
    PenData pen;
    BrushData brush;
    LOGFONTA font{};
    std::unique_ptr<BitmapData> bitmap;
    BandList region;
    std::vector<uint32_t> paletteEntries;
    std::unique_ptr<ContextData> context;
    std::vector<uint8_t> metafile; // a metafile's bytes
    bool enhancedMetafile = false;
};

// The whole shared state of the layer. Growing the object list moves the records, so a GdiObject
// pointer or reference must not be kept across a call that makes an object.
struct GdiState {
    std::vector<GdiObject> objects; // entry n is handle (n + 1) × 4
    std::vector<uint32_t> stock;    // stock index → entry
    uint32_t stockBitmap = 0;
    // No entry below this one is free: a new object takes the lowest free
    // entry, found from here on.
    size_t firstFree = 0;
    // The entries of the live contexts, which deleting an object asks
    // whether it is still selected, without walking every object.
    std::vector<uint32_t> contexts;
};

// Declared ahead because the lookups below need the table, while the code that makes the table
// needs them in turn.
inline GdiState& G();

// Turns a handle back into its entry: handle 20 is entry 5, kept in objects[4]. Null and values
// that are not a multiple of four give 0, which the callers read as no object.
uint32_t EntryOf(const void* handle) {
    uintptr_t v = reinterpret_cast<uintptr_t>(handle);
    if (!v || v % 4) return 0;
    return uint32_t(v / 4);
}

// The one checked way from a handle to its object: null for a malformed handle, one past the
// table, a freed slot or the wrong kind. Freed slots are reused, so an old handle may find a newer
// object.
GdiObject* Lookup(const void* handle, Kind kind) {
    uint32_t entry = EntryOf(handle);
    GdiState& g = G();
    if (!entry || entry > g.objects.size()) return nullptr;
    GdiObject& object = g.objects[entry - 1];
    if (object.kind == Kind::Free || (kind != Kind::Free && object.kind != kind)) return nullptr;
    return &object;
}

// Entry 0 becomes the null handle, which is why callers can pass an empty selection through here
// without testing it.
void* HandleOf(uint32_t entry) {
    return reinterpret_cast<void*>(uintptr_t(entry) * 4);
}

// Returns a one-based entry, reusing the lowest free slot before it lets the table grow. Either
// way the record starts with default parts, so makers fill in only what differs.
uint32_t NewEntry(Kind kind) {
    GdiState& g = G();
    // A free entry is always a fresh one: DeleteEntry leaves it so.
    for (size_t i = g.firstFree; i < g.objects.size(); ++i)
        if (g.objects[i].kind == Kind::Free) {
            g.objects[i].kind = kind;
            // The slots passed on the way here were taken, and now this one is too, so the next
            // search may start behind it.
            g.firstFree = i + 1;
            return uint32_t(i + 1);
        }
    g.objects.emplace_back();
    g.objects.back().kind = kind;
    // Reached after a search that found no gap, so the first slot worth trying later is the one
    // past the end.
    g.firstFree = g.objects.size();
    return uint32_t(g.objects.size());
}

// Unchecked access for entries already known to be live; entry 0 would index before the start of
// the list.
GdiObject& At(uint32_t entry) {
    return G().objects[entry - 1];
}

// Fills an empty table in a fixed order, so the stock objects get the same entries, and thus the
// same handles, each time it runs.
void MakeStock() {
    GdiState& g = G();
    // DEFAULT_GUI_FONT, 17 in Windows, is the highest index used here, so 18 slots are enough. An
    // index without an object, such as 9, keeps entry 0 and GetStockObject answers null for it.
    g.stock.assign(18, 0);
    auto brush = [&](int index, COLORREF color, UINT style) {
        uint32_t e = NewEntry(Kind::Brush);
        At(e).stock = true;
        At(e).brush.style = style;
        At(e).brush.color = color;
        g.stock[size_t(index)] = e;
    };
    brush(WHITE_BRUSH, 0xFFFFFF, BS_SOLID);
    brush(LTGRAY_BRUSH, 0xC0C0C0, BS_SOLID);
    brush(GRAY_BRUSH, 0x808080, BS_SOLID);
    brush(DKGRAY_BRUSH, 0x404040, BS_SOLID);
    brush(BLACK_BRUSH, 0, BS_SOLID);
    brush(NULL_BRUSH, 0, BS_NULL);
    auto pen = [&](int index, COLORREF color, DWORD style) {
        uint32_t e = NewEntry(Kind::Pen);
        At(e).stock = true;
        At(e).pen.style = style;
        At(e).pen.color = color;
        g.stock[size_t(index)] = e;
    };
    pen(WHITE_PEN, 0xFFFFFF, PS_SOLID);
    pen(BLACK_PEN, 0, PS_SOLID);
    pen(NULL_PEN, 0, PS_NULL);
    for (int index : {OEM_FIXED_FONT, ANSI_FIXED_FONT, ANSI_VAR_FONT, SYSTEM_FONT,
                      DEVICE_DEFAULT_FONT, SYSTEM_FIXED_FONT, DEFAULT_GUI_FONT}) {
        uint32_t e = NewEntry(Kind::Font);
        At(e).stock = true;
        std::strcpy(At(e).font.lfFaceName, index == DEFAULT_GUI_FONT ? "MS Sans Serif" : "System");
        // A negative height asks for the height of the characters and a positive one for that of
        // the whole cell, by the rule of LOGFONT.
        At(e).font.lfHeight = index == DEFAULT_GUI_FONT ? -11 : 16;
        g.stock[size_t(index)] = e;
    }
    // The default palette: the twenty colours every palette device keeps.
    uint32_t e = NewEntry(Kind::Palette);
    At(e).stock = true;
    // Written in COLORREF order with red in the low byte, the order GetPaletteEntries takes apart:
    // 0x000080 is dark red, not dark blue.
    At(e).paletteEntries = {0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000,
                            0xC0C0C0, 0xC0DCC0, 0xF0CAA6, 0xF0FBFF, 0xA4A0A0, 0x808080, 0x0000FF,
                            0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};
    g.stock[DEFAULT_PALETTE] = e;
    // The 1 × 1 monochrome bitmap that a new memory context starts with. Many contexts may hold it
    // at once, so it is exempt from the rule that a bitmap sits in one context at a time.
    g.stockBitmap = NewEntry(Kind::Bitmap);
    At(g.stockBitmap).stock = true;
    At(g.stockBitmap).bitmap = std::make_unique<BitmapData>();
    At(g.stockBitmap).bitmap->depth = 1;
    At(g.stockBitmap).bitmap->surface.depth = 1;
    ResizeSurface(At(g.stockBitmap).bitmap->surface, 1, 1);
}

// The table once made; the check every call makes stays a load and a test.
GdiState* madeState = nullptr;

// Runs once, at the first call that needs the table.
GdiState& MakeState() {
    static GdiState state;
    // Set first: making the stock objects takes entries through G().
    madeState = &state;
    MakeStock();
    return state;
}

inline GdiState& G() {
    if (madeState) [[likely]]
        return *madeState;
    return MakeState();
}

// Null for a handle that is not a live context. The data has its own allocation, so the pointer
// stays good while objects are made, up to the moment the context is deleted.
ContextData* Context(HDC dc) {
    GdiObject* object = Lookup(dc, Kind::Context);
    return object ? object->context.get() : nullptr;
}

MetafileSink* SinkOf(const ContextData* c) {
    return c ? c->sink.get() : nullptr;
}

// Logs one line such as "LineTo 10 20" with the arguments as the caller gave them, before mapping
// and clipping. The string is not even built while recording is off.
void Record(const char* call, std::initializer_list<long long> arguments) {
    if (!IsDrawingRecording()) return;
    std::string line = call;
    for (long long a : arguments)
        line += " " + std::to_string(a);
    RecordDrawing(line);
}

// --- Sections whose bits are kept apart from their surface ---

void LoadSectionBits(BitmapData& bitmap) {
    // Plain bitmaps have no bits of their own and shared sections need no copy, so for both this
    // returns at once and callers need not test first.
    if (!bitmap.section || bitmap.sharedBits) return;
    // Rows of a DIB are padded to 4 bytes: three 24-bit pixels take 9 bytes and their row takes
    // 12.
    int32_t stride = RowBytesFor(bitmap.surface.width, bitmap.depth, 4);
    for (int32_t y = 0; y < bitmap.surface.height; ++y) {
        // Surfaces run from the top down, so a bottom-up section is read in reverse: with 10 rows,
        // surface row 0 comes from stored row 9.
        int32_t row = bitmap.bottomUp ? bitmap.surface.height - 1 - y : y;
        UnpackRow(bitmap.bits.data() + size_t(row) * size_t(stride), bitmap.depth,
                  bitmap.surface.width, bitmap.table.empty() ? nullptr : bitmap.table.data(),
                  int32_t(bitmap.table.size()), false, bitmap.surface.Row(y));
    }
}

// The inverse of LoadSectionBits. Stride and row order must match the ones used there, or a
// picture would flip or shear each time something is drawn on it.
void StoreSectionBits(BitmapData& bitmap) {
    if (!bitmap.section || bitmap.sharedBits) return;
    int32_t stride = RowBytesFor(bitmap.surface.width, bitmap.depth, 4);
    for (int32_t y = 0; y < bitmap.surface.height; ++y) {
        int32_t row = bitmap.bottomUp ? bitmap.surface.height - 1 - y : y;
        PackRow(bitmap.surface.Row(y), bitmap.surface.width, bitmap.depth,
                bitmap.table.empty() ? nullptr : bitmap.table.data(), int32_t(bitmap.table.size()),
                false, bitmap.bits.data() + size_t(row) * size_t(stride));
    }
}

// Null for a context that is not a memory context, so screen, surface and page contexts skip the
// section handling.
BitmapData* SelectedBitmap(ContextData& c) {
    if (!c.memory || !c.state.bitmap) return nullptr;
    return At(c.state.bitmap).bitmap.get();
}

// Brackets every drawing call: a section's bits are read before and written
// after, so what the caller wrote into them and what was drawn both count.
class Drawing {
public:
    // An unknown handle leaves the context null, which the callers test for before they draw.
    explicit Drawing(HDC dc) : c_(Context(dc)) {
        if (c_ && (bitmap_ = SelectedBitmap(*c_))) LoadSectionBits(*bitmap_);
    }
    // Runs on every way out of the drawing call, early returns included. The bitmap is held by
    // pointer, so it has to outlive this object.
    ~Drawing() {
        if (bitmap_) StoreSectionBits(*bitmap_);
    }
    ContextData* context() const { return c_; }
    Surface* surface() const { return c_ ? c_->surface : nullptr; }

private:
    ContextData* c_;
    BitmapData* bitmap_ = nullptr;
};

// --- Coordinates ---

POINT ToDevice(const ContextData& c, int x, int y) {
    const ContextState& s = c.state;
    // Widened to 64 bits so the products below do not overflow for large coordinates and extents.
    int64_t dx = x - s.windowOrg.x, dy = y - s.windowOrg.y;
    // Other modes shift without scaling. A zero window extent would divide by zero, so the scale
    // is then left out altogether.
    if (s.mapMode == MM_ANISOTROPIC && s.windowExt.x && s.windowExt.y) {
        // Multiplies before it divides and truncates towards zero: a window extent of 100 on a
        // viewport extent of 50 takes an offset of 31 to 15.
        dx = dx * s.viewportExt.x / s.windowExt.x;
        dy = dy * s.viewportExt.y / s.windowExt.y;
    }
    // The page offset comes last and is no part of the device coordinates a caller sees; LPtoDP
    // and the clip calls take it off again.
    return POINT{LONG(dx + s.viewportOrg.x + c.pageOffset.x),
                 LONG(dy + s.viewportOrg.y + c.pageOffset.y)};
}

// The clip of a drawing call on the surface (null: none), kept in `storage`.
const BandList* ClipOf(const ContextData& c, BandList& storage) {
    bool any = false;
    if (c.state.clipped) {
        // The context's clip is moved onto the page first. The system clip already lies in surface
        // coordinates and is used below as it stands.
        storage = OffsetBands(c.state.clip, c.pageOffset.x, c.pageOffset.y);
        any = true;
    }
    if (c.systemClipped) {
        storage =
            any ? CombineBands(storage, c.systemClip, RegionOperation::Intersection) : c.systemClip;
        any = true;
    }
    return any ? &storage : nullptr;
}

// Compares two clips band by band, which ClipNow uses to tell whether its kept result still fits.
bool SameBands(const BandList& a, const BandList& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].top != b[i].top || a[i].bottom != b[i].bottom || a[i].spans != b[i].spans) return false;
    return true;
}

// The same clip for a call that uses it at once: the context's own system
// clip when it is the only one, without a copy.
const BandList* ClipNow(const ContextData& c, BandList& storage) {
    // The result leads into the context rather than into the storage handed in. It stays good
    // until that context's clip changes or is worked out anew, so callers use it within the one
    // drawing call.
    if (!c.state.clipped && !c.systemClipped) return nullptr;
    if (!c.state.clipped) return &c.systemClip;
    // Likewise the context's own clip on a surface without a page offset.
    if (!c.systemClipped && c.pageOffset.x == 0 && c.pageOffset.y == 0) return &c.state.clip;
    // Otherwise the clip last worked out, while what it came from stands.
    ContextData::MergedClip& kept = c.mergedClip;
    // Compares the inputs themselves instead of relying on a flag, so code that changes the clip
    // directly, as RestoreDC and ScrollDC do, has nothing to invalidate.
    bool same = kept.made && kept.offset.x == c.pageOffset.x && kept.offset.y == c.pageOffset.y &&
                SameBands(kept.own, c.state.clip) &&
                kept.withSystem == c.systemClipped && (!c.systemClipped || SameBands(kept.system, c.systemClip));
    if (!same) {
        if (!ClipOf(c, kept.merged)) return nullptr;
        // The inputs are copied, not pointed to: they must still show the old values when the
        // context's own clip is changed.
        kept.own = c.state.clip;
        kept.withSystem = c.systemClipped;
        if (c.systemClipped) kept.system = c.systemClip;
        kept.offset = c.pageOffset;
        kept.made = true;
    }
    (void)storage;
    return &kept.merged;
}

// Drops the top byte, where a COLORREF may carry palette flags, and goes from red in the low byte
// to the surface's 0x00RRGGBB: 0x0000FF, pure red, becomes 0xFF0000.
uint32_t Pixel(COLORREF color) {
    return PixelFromColorRef(color & 0xFFFFFF);
}

// One byte for each of the eight rows. A hatch number outside 0 to 5 gets the first pattern, so
// the index stays inside the table.
const uint8_t* HatchRows(int hatch) {
    static const uint8_t kHatches[6][8] = {
        {0, 0, 0, 0, 0xFF, 0, 0, 0},                      // horizontal
        {0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08}, // vertical
        {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01}, // forward diagonal
        {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80}, // backward diagonal
        {0x08, 0x08, 0x08, 0x08, 0xFF, 0x08, 0x08, 0x08}, // cross
        {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81}, // diagonal cross
    };
    return kHatches[hatch >= 0 && hatch < 6 ? hatch : 0];
}

// A colour tile is used as it is. In a monochrome one, white takes the background colour and
// anything else the text colour, read from the context at this moment, so later colour changes
// show in the next drawing.
Paint TilePaint(const uint32_t tile[64], bool mono, const ContextData& c, int32_t rop2) {
    Paint paint;
    paint.tiled = true;
    paint.rop2 = rop2;
    for (int i = 0; i < 64; ++i)
        paint.tile[i] =
            mono ? (tile[i] == 0xFFFFFF ? Pixel(c.state.backColor) : Pixel(c.state.textColor))
                 : tile[i];
    return paint;
}

// What SolidPaint gives, set in place: a paint is mostly its tile, which a
// solid one never reads, so it is not copied at every line and box.
void SetSolidPaint(Paint& paint, uint32_t color, int32_t rop2) {
    paint.color = color & 0xFFFFFF;
    paint.tiled = false;
    // All 64 bits set: no pixel of the 8 × 8 tile is left out. A transparent hatch is the case
    // where gaps stay undrawn.
    paint.opaque = ~uint64_t(0);
    paint.rop2 = rop2;
}

// The brush's paint; false for a null brush.
bool BrushPaint(const ContextData& c, uint32_t brushEntry, Paint& paint) {
    // Entry 0 means that no brush is selected, and the callers treat it like a null brush: the
    // fill is left out.
    if (!brushEntry) return false;
    const BrushData& b = At(brushEntry).brush;
    int32_t rop2 = c.state.rop2;
    switch (b.style) {
    case BS_NULL:
        return false;
    case BS_HATCHED:
        // The gaps between hatch lines get the background colour, or are left alone when the
        // background mode is transparent.
        paint = PatternPaint(HatchRows(b.hatch), Pixel(b.color), Pixel(c.state.backColor),
                             c.state.backMode == TRANSPARENT, rop2);
        return true;
    case BS_PATTERN:
        paint = TilePaint(b.tile, b.tileMono, c, rop2);
        return true;
    // CreateBrushIndirect lets four styles through, so what arrives here is a solid brush.
    default:
        SetSolidPaint(paint, Pixel(b.color), rop2);
        return true;
    }
}

// The pen's paint and width; false for a null pen.
bool PenPaint(const ContextData& c, Paint& paint, int32_t& width, int32_t& cap) {
    // When this returns false the width and cap keep what the caller put in them, so callers give
    // them starting values.
    if (!c.state.pen) return false;
    const PenData& p = At(c.state.pen).pen;
    if ((p.style & PS_STYLE_MASK) == PS_NULL) return false;
    // Pixels on the surface: the mapping mode does not scale the pen. The least width is one, so a
    // line does not vanish.
    width = std::max(1, p.width);
    // The code that WideLineBands and DashedLineBands expect: 0 for round ends, 1 for square and 2
    // for flat. Pens without end cap bits come out round.
    cap = (p.style & PS_ENDCAP_MASK) == PS_ENDCAP_FLAT     ? 2
          : (p.style & PS_ENDCAP_MASK) == PS_ENDCAP_SQUARE ? 1
                                                           : 0;
    if (!(p.style & PS_GEOMETRIC)) width = std::max(1, p.width);
    if (p.patterned)
        paint = TilePaint(p.tile, p.tileMono, c, c.state.rop2);
    else
        SetSolidPaint(paint, Pixel(p.color), c.state.rop2);
    return true;
}

// The on and off runs of a styled pen, null for a solid one: pixels for a
// cosmetic pen, pen widths for a geometric one.
const std::vector<int32_t>* DashRuns(DWORD style) {
    // On and off runs in turn. Each list has an even number of entries, so an even index is still
    // a dash after the pattern wraps around; both line drawers rely on that.
    static const std::vector<int32_t> kCosmetic[4] = {
        {18, 6}, {3, 3}, {9, 6, 3, 6}, {9, 3, 3, 3, 3, 3}};
    static const std::vector<int32_t> kGeometric[4] = {
        {3, 1}, {1, 1}, {3, 1, 1, 1}, {3, 1, 1, 1, 1, 1}};
    DWORD kind = style & PS_STYLE_MASK;
    // Solid, null and inside-frame pens lie outside this range and have no runs.
    if (kind < PS_DASH || kind > PS_DASHDOTDOT) return nullptr;
    return &((style & PS_GEOMETRIC) ? kGeometric : kCosmetic)[kind - PS_DASH];
}

// The dashes of a wide styled line, laid from its start, each a wide line
// of its own with the pen's ends. Only the dashes that can reach the
// surface are worked out, so a huge line costs what can be seen of it.
BandList DashedLineBands(POINT a, POINT b, int32_t width, int32_t cap,
                         const std::vector<int32_t>& runs, const Surface& surface) {
    double dx = double(b.x) - a.x, dy = double(b.y) - a.y, length = std::hypot(dx, dy);
    // A line without length has no direction, and the divisions below would have nothing to divide
    // by.
    if (length == 0) return {};
    double ux = dx / length, uy = dy / length, reach = width + 1.0;
    // The stretch [first, last] of the line within the pen's reach of the
    // surface, each side of the surface cutting it in turn.
    double first = 0, last = length;
    // Keeps the distances t along the line for which direction × t stays within room, for one side
    // of the surface. A falling direction raises the start, a rising one lowers the end. A line
    // parallel to the side is either wholly within reach or wholly out.
    auto cut = [&](double direction, double room) {
        if (direction == 0) return room >= 0;
        double t = room / direction;
        if (direction < 0)
            first = std::max(first, t);
        else
            last = std::min(last, t);
        return first <= last;
    };
    // Left, right, top and bottom in turn. A line from x = -1000 to 1000 with a 3-pixel pen has a
    // reach of 4; on a surface 100 wide the first two cuts leave distances 996 to 1104.
    if (!cut(-ux, a.x + reach) || !cut(ux, surface.width + reach - a.x) ||
        !cut(-uy, a.y + reach) || !cut(uy, surface.height + reach - a.y))
        return {};
    double period = 0;
    for (int32_t run : runs) period += double(run) * width;
    BandList area;
    size_t run = 0;
    // Starts at a whole number of periods so that the dashes fall where they would if laid from
    // the line's start. With runs 3 and 1 and a width of 3 the period is 12, and 996 / 12 = 83
    // starts exactly at 996.
    for (double at = std::floor(first / period) * period; at < last; run = (run + 1) % runs.size()) {
        double end = std::min(at + double(runs[run]) * width, length);
        if (run % 2 == 0) {
            // Rounds to a pixel and holds the result within ±2^30, because converting a larger
            // double to a 32-bit integer is undefined.
            auto along = [](int32_t from, double distance) {
                return int32_t(std::clamp<double>(std::round(from + distance), -(1 << 30), 1 << 30));
            };
            int32_t x0 = along(a.x, ux * at), y0 = along(a.y, uy * at);
            int32_t x1 = along(a.x, ux * end), y1 = along(a.y, uy * end);
            // A dash cut to nothing at the line's end leaves no dot unless
            // the pen's ends are round.
            if (x0 != x1 || y0 != y1 || cap == 0)
                CombineBandsInto(area, WideLineBands(x0, y0, x1, y1, width, cap),
                                 RegionOperation::Union);
        }
        // Steps by the full run, not by the possibly shortened end, so the loop passes the line's
        // end and stops.
        at += double(runs[run]) * width;
    }
    return area;
}

// Draws one stretch between two surface points in one of three ways: a thin styled line dot by
// dot, a thin solid one through PlotLine, and a wide one as an area of bands. The dash pattern
// starts afresh at each call, so the corners of a polygon begin with a dash.
void DrawSegment(ContextData& c, Surface& surface, POINT a, POINT b, const BandList* clip) {
    Paint paint;
    int32_t width = 1, cap = 0;
    if (!PenPaint(c, paint, width, cap)) return;
    DWORD style = At(c.state.pen).pen.style;
    const std::vector<int32_t>* runs = DashRuns(style);
    if (runs && width <= 1) {
        // Dashes in the pen's paint; the gaps of a cosmetic pen in the
        // background colour when the background is opaque, else left alone.
        Paint gap = SolidPaint(Pixel(c.state.backColor), c.state.rop2);
        // Geometric pens leave their gaps open whatever the background mode.
        bool opaque = c.state.backMode == OPAQUE && !(style & PS_GEOMETRIC);
        size_t run = 0;
        int32_t left = (*runs)[0];
        // The run and what is left of it carry over from point to point: with runs {3, 3} three
        // dots get the pen's paint, three are gap, and so on to the end.
        LineDdaPoints(a.x, a.y, b.x, b.y, [&](int32_t x, int32_t y) {
            if (run % 2 == 0)
                FillRect(surface, x, y, x + 1, y + 1, paint, clip);
            else if (opaque)
                FillRect(surface, x, y, x + 1, y + 1, gap, clip);
            if (--left == 0) {
                run = (run + 1) % runs->size();
                left = (*runs)[run];
            }
        });
        return;
    }
    if (width <= 1) {
        PlotLine(surface, a.x, a.y, b.x, b.y, paint, clip);
        return;
    }
    // A wide line that cannot reach the surface is not worked out.
    if (int64_t(std::max(a.x, b.x)) + width < 0 || int64_t(std::max(a.y, b.y)) + width < 0 ||
        int64_t(std::min(a.x, b.x)) - width >= surface.width ||
        int64_t(std::min(a.y, b.y)) - width >= surface.height)
        return;
    // A wide cosmetic pen (CreatePen's) draws solid, as it always has.
    if (runs && (style & PS_GEOMETRIC)) {
        FillBands(surface, DashedLineBands(a, b, width, cap, *runs, surface), paint, clip);
        return;
    }
    FillBands(surface, WideLineBands(a.x, a.y, b.x, b.y, width, cap), paint, clip);
}

// The part of an area on the context's surface: a sector is found pixel by
// pixel, so a huge ellipse costs only what can be drawn of it.
// `margin` pixels around the surface are kept, so a pen ringing the area's
// edge there is not moved onto the surface's edge.
BandList OnSurface(const BandList& area, const ContextData* c, int32_t margin = 0) {
    // The context must have a surface, which the callers check beforehand.
    return CombineBands(
        area,
        RectBands32(-margin, -margin, c->surface->width + margin, c->surface->height + margin),
        RegionOperation::Intersection);
}

// The raster core's FillRect, a clip of one rectangle met here: the same
// pixels without a band list made for the rectangle at every call.
void FillRectIn(Surface& surface, int32_t l, int32_t t, int32_t r, int32_t b, const Paint& paint,
                const BandList* clip) {
    // One band with one pair of spans is a plain rectangle. Cutting the box against it can leave
    // the right edge at or before the left, which FillRect has to take as nothing to draw.
    if (clip && clip->size() == 1 && clip->front().spans.size() == 2) {
        const RegionBand& box = clip->front();
        l = std::max<int32_t>(l, box.spans[0]);
        r = std::min<int32_t>(r, box.spans[1]);
        t = std::max<int32_t>(t, box.top);
        b = std::min<int32_t>(b, box.bottom);
        clip = nullptr;
    }
    FillRect(surface, l, t, r, b, paint, clip);
}

// What a closed shape is drawn with on the context's surface.
struct ClosedPaints {
    // The clip may point into this storage, so the two have to live equally long.
    BandList storage;
    const BandList* clip = nullptr;
    Paint pen, brush;
    int32_t width = 1, cap = 0;
    bool withPen = false, withBrush = false;
};

// Brackets the drawing of a closed shape: `draw` gets the surface and paints.
template <typename Draw> void DrawClosedWith(HDC dc, Draw&& draw) {
    // The bracket stays open until the callback returns, so what it draws reaches a section's own
    // bits.
    Drawing drawing(dc);
    ContextData* c = drawing.context();
    if (!c || !c->surface) return;
    ClosedPaints p;
    p.clip = ClipNow(*c, p.storage);
    p.withPen = PenPaint(*c, p.pen, p.width, p.cap);
    p.withBrush = BrushPaint(*c, c->state.brush, p.brush);
    draw(*c, *c->surface, p);
}

// A closed shape: `full` is the area inside the box with a pen (the pen
// rings its edge, the brush fills the rest), `nullPen` the area the brush
// fills alone when the pen is null (one pixel less right and below).
void DrawClosed(HDC dc, const BandList& full, const BandList& nullPen) {
    // Ring and inside are kept apart, so no pixel is painted twice; with a mixing mode such as
    // R2_XORPEN a second pass would undo the first.
    DrawClosedWith(dc, [&](const ContextData& c, Surface& surface, const ClosedPaints& p) {
        if (!p.withPen) {
            if (p.withBrush) FillBands(surface, nullPen, p.brush, p.clip);
            return;
        }
        // Only what lies near the surface is ringed: the same pixels at a
        // cost that does not grow with a huge shape.
        BandList near = OnSurface(full, &c, p.width + 1);
        BandList ring = FrameOfBands(near, p.width, p.width);
        if (p.withBrush)
            FillBands(surface, CombineBands(near, ring, RegionOperation::Difference), p.brush, p.clip);
        FillBands(surface, ring, p.pen, p.clip);
    });
}

// A rectangle (device box left, top, right, bottom): its ring and inside
// are rectangles, so no band arithmetic at all.
void DrawBox(HDC dc, int32_t l, int32_t t, int32_t r, int32_t b) {
    // Lays the ring as four bars that do not overlap, top and bottom across the full width and the
    // sides between them. A box from 0, 0 to 10, 8 with a 1-pixel pen gets rows 0 and 7, then
    // columns 0 and 9 for rows 1 to 6.
    DrawClosedWith(dc, [&](const ContextData&, Surface& surface, const ClosedPaints& p) {
        if (!p.withPen) {
            // Without a pen the box is one pixel smaller at the right and at the bottom, the same
            // rule that DrawClosed gets through its second area.
            if (p.withBrush) FillRectIn(surface, l, t, r - 1, b - 1, p.brush, p.clip);
            return;
        }
        const int32_t width = p.width;
        if (p.withBrush) FillRectIn(surface, l + width, t + width, r - width, b - width, p.brush, p.clip);
        // In a box thinner than two pens the top bar takes half the height, rounded up, and the
        // bottom bar the rest. With a height of 3 and a width of 5 that is 2 rows and 1 row, and
        // the sides have none.
        int32_t inner = std::min(width, std::max(0, (b - t + 1) / 2));
        FillRectIn(surface, l, t, r, t + inner, p.pen, p.clip);
        FillRectIn(surface, l, std::max(t + inner, b - width), r, b, p.pen, p.clip);
        FillRectIn(surface, l, t + inner, std::min(r, l + width), std::max(t + inner, b - width), p.pen, p.clip);
        // Starts no further left than where the left bar ends, so the two do not overlap in a
        // narrow box.
        FillRectIn(surface, std::max(l + width, r - width), t + inner, r, std::max(t + inner, b - width), p.pen,
                   p.clip);
    });
}

// The box in device coordinates, normalised, with (grow) the pen's reach.
void DeviceBox(const ContextData& c, int l, int t, int r, int b, int32_t& dl, int32_t& dt,
               int32_t& dr, int32_t& db) {
    // The corners are sorted after mapping, since a negative extent can swap them. The result is
    // just the mapped box: the pen's width is not part of it.
    POINT p = ToDevice(c, l, t), q = ToDevice(c, r, b);
    dl = std::min(p.x, q.x);
    dr = std::max(p.x, q.x);
    dt = std::min(p.y, q.y);
    db = std::max(p.y, q.y);
}

// Takes the list by value: a temporary is moved in, while bands of another region are copied and
// the two stay independent.
uint32_t NewRegion(BandList bands) {
    uint32_t e = NewEntry(Kind::Region);
    At(e).region = std::move(bands);
    return e;
}

// The codes GDI reports for a region: empty, one rectangle, or anything else.
int RegionComplexity(const BandList& bands) {
    if (bands.empty()) return NULLREGION;
    return bands.size() == 1 && bands.front().spans.size() == 2 ? SIMPLEREGION : COMPLEXREGION;
}

// Frees a slot without asking whether the object is still selected; DeleteObject does that asking
// first. Stock objects stay.
void DeleteEntry(uint32_t entry) {
    GdiObject& object = At(entry);
    if (object.stock) return;
    // Pens, brushes, regions and bitmaps, made and deleted at every drawing
    // and buffer, only ever fill their own part.
    switch (object.kind) {
    // A field added to one of these four kinds has to be reset by its case here, or the next
    // object in the slot would inherit it.
    case Kind::Pen: object.pen = PenData{}; break;
    case Kind::Brush: object.brush = BrushData{}; break;
    case Kind::Region: object.region = BandList{}; break;
    case Kind::Bitmap: object.bitmap.reset(); break;
    default:
        if (object.kind == Kind::Context) {
            std::vector<uint32_t>& contexts = G().contexts;
            // Taken off the list before the slot can be reused; DeleteObject follows these entries
            // to a context without checking that there is one.
            contexts.erase(std::remove(contexts.begin(), contexts.end(), entry), contexts.end());
        }
        object = GdiObject{};
        break;
    }
    object.kind = Kind::Free;
    // Keeps the promise that no slot below firstFree is free: freeing entry 3 while the search
    // would start at index 9 brings it back to index 2.
    G().firstFree = std::min<size_t>(G().firstFree, entry - 1);
}

// Gives the context the usual first selection, all of it stock. It has neither surface nor bitmap
// yet; the callers add what their sort of context draws into.
HDC NewContext(Device device) {
    uint32_t e = NewEntry(Kind::Context);
    G().contexts.push_back(e);
    At(e).context = std::make_unique<ContextData>();
    ContextData& c = *At(e).context;
    c.device = device;
    c.state.pen = G().stock[BLACK_PEN];
    c.state.brush = G().stock[WHITE_BRUSH];
    c.state.font = G().stock[SYSTEM_FONT];
    c.state.palette = G().stock[DEFAULT_PALETTE];
    return static_cast<HDC>(HandleOf(e));
}

// The result lies in [0, 2π): a point straight above the centre gives π/2 and one to its right
// gives 0.
double ArcAngle(double cx, double cy, double x, double y) {
    // Counterclockwise on the screen: y grows downwards.
    double a = std::atan2(cy - y, x - cx);
    return a < 0 ? a + 2 * M_PI : a;
}

// The pixels of `area` whose centre lies on the counterclockwise sweep from
// angle a to angle b around (cx, cy).
BandList SectorOf(const BandList& area, double cx, double cy, double a, double b) {
    // Ends up above 0 and at most a full turn, so two equal angles mean the whole ellipse, not an
    // empty sector.
    double sweep = b - a;
    if (sweep <= 0) sweep += 2 * M_PI;
    BandList out;
    ForEachBandRect(area, [&](int32_t l, int32_t t, int32_t r, int32_t bottom) {
        for (int32_t y = t; y < bottom; ++y) {
            int32_t start = -1;
            // Runs one step past the last column, where nothing counts as inside, so a run that
            // touches the right edge is closed as well.
            for (int32_t x = l; x <= r; ++x) {
                bool in = false;
                if (x < r) {
                    // Measured from the start angle and brought back above zero, which makes the
                    // test a single comparison even when the sweep passes angle 0.
                    double angle = ArcAngle(cx, cy, x + 0.5, y + 0.5) - a;
                    if (angle < 0) angle += 2 * M_PI;
                    in = angle <= sweep;
                }
                if (in && start < 0) start = x;
                if (!in && start >= 0) {
                    out =
                        CombineBands(out, RectBands32(start, y, x, y + 1), RegionOperation::Union);
                    start = -1;
                }
            }
        }
    });
    return out;
}

// The kind picks from both name tables: 0 for Arc, 1 for Pie and 2 for Chord. The third and fourth
// points give directions from the centre and need not lie on the ellipse.
BOOL ArcShape(HDC dc, int kind, int left, int top, int right, int bottom, int x3, int y3, int x4,
              int y4) {
    ContextData* c = Context(dc);
    static const char* const kNames[] = {"Arc", "Pie", "Chord"};
    Record(kNames[kind], {left, top, right, bottom, x3, y3, x4, y4});
    if (!c) return FALSE;
    if (c->sink) {
        static const uint32_t kTypes[] = {EMR_ARC, EMR_PIE, EMR_CHORD};
        // The sink gets logical coordinates, so the picture can be mapped again when it is played.
        int32_t v[8] = {left, top, right, bottom, x3, y3, x4, y4};
        c->sink->Call(kTypes[kind], v, 8);
        return TRUE;
    }
    int32_t l, t, r, b;
    DeviceBox(*c, left, top, right, bottom, l, t, r, b);
    POINT s = ToDevice(*c, x3, y3), e = ToDevice(*c, x4, y4);
    double cx = (l + r) / 2.0, cy = (t + b) / 2.0;
    double a0 = ArcAngle(cx, cy, s.x, s.y), a1 = ArcAngle(cx, cy, e.x, e.y);
    // An arc is just the pen's ring cut to the sweep; the brush takes no part in it.
    if (kind == 0) {
        Drawing drawing(dc);
        Paint pen;
        int32_t width = 1, cap = 0;
        if (!c->surface || !PenPaint(*c, pen, width, cap)) return TRUE;
        BandList storage;
        BandList ellipse = EllipseBands(l, t, r, b);
        FillBands(*c->surface,
                  SectorOf(OnSurface(FrameOfBands(ellipse, width, width), c), cx, cy, a0, a1), pen,
                  ClipNow(*c, storage));
        return TRUE;
    }
    // Tested before any area is made, since OnSurface reads the surface's size.
    if (!c->surface) return TRUE;
    Paint unused;
    int32_t margin = 1, cap = 0;
    // Called for the width alone. With a null pen the margin keeps its starting 1, so the area
    // reaches the pen's width plus one past the surface, the same margin that DrawClosed uses.
    PenPaint(*c, unused, margin, cap);
    margin += 1;
    BandList full = SectorOf(OnSurface(EllipseBands(l, t, r, b), c, margin), cx, cy, a0, a1);
    BandList alone =
        SectorOf(OnSurface(EllipseBands(l, t, r - 1, b - 1), c, margin), cx, cy, a0, a1);
    if (kind == 2) {
        // A chord keeps the part of the ellipse on the sweep's side of the
        // line between the two ends.
        double sx = cx + std::cos(a0) * (r - l), sy = cy - std::sin(a0) * (b - t);
        double ex = cx + std::cos(a1) * (r - l), ey = cy - std::sin(a1) * (b - t);
        BandPoint poly[3] = {{int32_t(std::lround(sx)), int32_t(std::lround(sy))},
                             {int32_t(std::lround(ex)), int32_t(std::lround(ey))},
                             {int32_t(std::lround(cx)), int32_t(std::lround(cy))}};
        BandList triangle = PolygonBands(poly, 3, false);
        BandList ellipse = EllipseBands(l, t, r, b);
        double sweep = a1 - a0;
        if (sweep <= 0) sweep += 2 * M_PI;
        full = sweep <= M_PI ? CombineBands(full, triangle, RegionOperation::Difference)
                             : CombineBands(full, triangle, RegionOperation::Union);
        full = CombineBands(full, ellipse, RegionOperation::Intersection);
        alone = CombineBands(alone, full, RegionOperation::Intersection);
    }
    DrawClosed(dc, full, alone);
    return TRUE;
}

} // namespace

// --- Objects ---

HGDIOBJ GetStockObject(int index) {
    GdiState& g = G();
    // An index outside the table and an index without an object both give null.
    if (index < 0 || size_t(index) >= g.stock.size() || !g.stock[size_t(index)]) return nullptr;
    return HandleOf(g.stock[size_t(index)]);
}

DWORD GetObjectType(HGDIOBJ object) {
    GdiObject* o = Lookup(object, Kind::Free);
    if (!o) return 0;
    switch (o->kind) {
    case Kind::Pen:
        return OBJ_PEN;
    case Kind::Brush:
        return OBJ_BRUSH;
    case Kind::Font:
        return OBJ_FONT;
    case Kind::Bitmap:
        return OBJ_BITMAP;
    case Kind::Region:
        return OBJ_REGION;
    case Kind::Palette:
        return OBJ_PAL;
    case Kind::Context:
        // Asked before the memory flag: what a metafile context is for outweighs the device it
        // imitates.
        if (o->context->sink)
            return o->context->enhancedMetafile ? DWORD(OBJ_ENHMETADC) : DWORD(OBJ_METADC);
        return o->context->memory ? OBJ_MEMDC : OBJ_DC;
    case Kind::Metafile:
        return o->enhancedMetafile ? DWORD(OBJ_ENHMETAFILE) : DWORD(OBJ_METAFILE);
    default:
        return 0;
    }
}

// Walks the whole table and counts contexts and metafiles along with the drawing objects, leaving
// out the stock ones.
int32_t GdiLiveObjectCount() {
    int32_t n = 0;
    for (const GdiObject& o : G().objects)
        n += o.kind != Kind::Free && !o.stock;
    return n;
}

HPEN CreatePen(int style, int width, COLORREF color) {
    uint32_t e = NewEntry(Kind::Pen);
    At(e).pen.style = DWORD(style);
    // A width of 0, the customary way to ask for the thinnest pen, becomes 1.
    At(e).pen.width = std::max(1, width);
    At(e).pen.color = color;
    return static_cast<HPEN>(HandleOf(e));
}

namespace {
// The 8 × 8 top-left pixels of a bitmap.
bool TileOf(HBITMAP bitmap, uint32_t tile[64], bool& mono) {
    GdiObject* o = Lookup(bitmap, Kind::Bitmap);
    if (!o) return false;
    BitmapData& b = *o->bitmap;
    // The caller may have written into a section since the last drawing, and the tile has to show
    // that.
    LoadSectionBits(b);
    if (b.surface.width <= 0 || b.surface.height <= 0) return false;
    mono = b.depth == 1;
    // A smaller bitmap repeats and a larger one is cropped: with a width of 4, column 5 reads
    // column 1. The pixels are copied, so the bitmap may be deleted once the pen or brush exists.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            tile[y * 8 + x] = b.surface.At(x % b.surface.width, y % b.surface.height) & 0xFFFFFF;
    return true;
}
} // namespace

// Builds the pen aside and takes a table entry last, so a failure on the way leaves no object
// behind. The two unnamed parameters, for user-made dash patterns, are ignored.
HPEN ExtCreatePen(DWORD style, DWORD width, const LOGBRUSH* brush, DWORD, const DWORD*) {
    if (!brush) return nullptr;
    PenData pen;
    pen.style = style;
    pen.extended = true;
    // The given width counts for geometric pens; a cosmetic pen is one pixel wide whatever was
    // asked.
    pen.width = (style & PS_GEOMETRIC) ? int32_t(std::max<DWORD>(1, width)) : 1;
    pen.color = brush->lbColor;
    // A pen made of a null brush draws nothing, so just the line style is swapped for PS_NULL and
    // the end cap and type bits stay.
    if (brush->lbStyle == BS_NULL) pen.style = (style & ~DWORD(PS_STYLE_MASK)) | PS_NULL;
    if (brush->lbStyle == BS_PATTERN) {
        // For a pattern, lbHatch carries the bitmap's handle instead of a hatch number.
        if (!TileOf(reinterpret_cast<HBITMAP>(brush->lbHatch), pen.tile, pen.tileMono))
            return nullptr;
        pen.patterned = true;
    }
    uint32_t e = NewEntry(Kind::Pen);
    At(e).pen = pen;
    return static_cast<HPEN>(HandleOf(e));
}

HBRUSH CreateSolidBrush(COLORREF color) {
    LOGBRUSH b{BS_SOLID, color, 0};
    return CreateBrushIndirect(&b);
}

HBRUSH CreateHatchBrush(int hatch, COLORREF color) {
    LOGBRUSH b{BS_HATCHED, color, uintptr_t(hatch)};
    return CreateBrushIndirect(&b);
}

HBRUSH CreatePatternBrush(HBITMAP bitmap) {
    LOGBRUSH b{BS_PATTERN, 0, reinterpret_cast<uintptr_t>(bitmap)};
    return CreateBrushIndirect(&b);
}

// The other brush makers come here too, so the rules on styles are kept in one place. The table
// entry is taken last, after the steps that can fail.
HBRUSH CreateBrushIndirect(const LOGBRUSH* given) {
    if (!given) return nullptr;
    BrushData brush;
    brush.style = given->lbStyle;
    brush.color = given->lbColor;
    if (given->lbStyle == BS_HATCHED) {
        // lbHatch is unsigned, so a negative number from CreateHatchBrush arrives as a huge one
        // and is refused as well.
        if (given->lbHatch > HS_DIAGCROSS) return nullptr;
        brush.hatch = int(given->lbHatch);
    } else if (given->lbStyle == BS_PATTERN) {
        if (!TileOf(reinterpret_cast<HBITMAP>(given->lbHatch), brush.tile, brush.tileMono))
            return nullptr;
    } else if (given->lbStyle != BS_SOLID && given->lbStyle != BS_NULL) {
        return nullptr;
    }
    uint32_t e = NewEntry(Kind::Brush);
    At(e).brush = brush;
    return static_cast<HBRUSH>(HandleOf(e));
}

HFONT CreateFontIndirectA(const LOGFONTA* font) {
    if (!font) return nullptr;
    uint32_t e = NewEntry(Kind::Font);
    At(e).font = *font;
    return static_cast<HFONT>(HandleOf(e));
}

int GetObjectA(HGDIOBJ object, int size, void* buffer) {
    GdiObject* o = Lookup(object, Kind::Free);
    if (!o || !buffer) return 0;
    // All or nothing: a buffer that is too small gets no bytes and the answer 0; otherwise the
    // answer is the number of bytes copied.
    auto give = [&](const auto& value) {
        if (size < int(sizeof value)) return 0;
        std::memcpy(buffer, &value, sizeof value);
        return int(sizeof value);
    };
    switch (o->kind) {
    case Kind::Pen:
        if (o->pen.extended)
            return give(EXTLOGPEN{o->pen.style, DWORD(o->pen.width),
                                  o->pen.patterned ? BS_PATTERN : BS_SOLID, o->pen.color, 0});
        return give(LOGPEN{o->pen.style, POINT{o->pen.width, 0}, o->pen.color});
    case Kind::Brush:
        return give(LOGBRUSH{o->brush.style, o->brush.color, uintptr_t(o->brush.hatch)});
    case Kind::Font:
        return give(o->font);
    case Kind::Palette:
        // A palette answers with its number of entries, not with the entries.
        return give(WORD(o->paletteEntries.size()));
    case Kind::Bitmap: {
        const BitmapData& b = *o->bitmap;
        // Only a section has bits to point at, and this is the same buffer that CreateDIBSection
        // gave its caller.
        void* bits = b.section ? (b.sharedBits ? (void*)o->bitmap->surface.pixels.data()
                                               : (void*)o->bitmap->bits.data())
                               : nullptr;
        // A section reports rows padded to 4 bytes, a plain bitmap rows padded to 2, as GDI does
        // for its own bitmaps.
        return give(BITMAP{0, b.surface.width, b.surface.height,
                           RowBytesFor(b.surface.width, b.depth, b.section ? 4 : 2), 1,
                           WORD(b.depth), bits});
    }
    default:
        return 0;
    }
}

BOOL DeleteObject(HGDIOBJ object) {
    uint32_t entry = EntryOf(object);
    GdiObject* o = Lookup(object, Kind::Free);
    // Contexts and metafiles have their own ways out, DeleteDC and DeleteMetafileObject.
    if (!o || o->kind == Kind::Context || o->kind == Kind::Metafile) return FALSE;
    // Reports success and keeps the object, so callers may delete what GetStockObject gave them.
    if (o->stock) return TRUE;
    // An object selected into a context stays until it is deselected.
    const std::vector<uint32_t>& contexts = G().contexts;
    for (uint32_t context : contexts) {
        const ContextState& s = At(context).context->state;
        if (s.pen == entry || s.brush == entry || s.font == entry || s.bitmap == entry || s.palette == entry)
            return FALSE;
    }
    // The slot, and with it the handle, soon goes to another object. A sink that still knew the
    // handle would take the new object for the old one, so it is told before the entry is freed.
    for (uint32_t context : contexts)
        if (MetafileSink* sink = At(context).context->sink.get()) sink->Forget(object);
    DeleteEntry(entry);
    return TRUE;
}

// --- Bitmaps ---

namespace {
// Returns 0 when the surface cannot be sized. That happens before an entry is taken, so there is
// nothing to undo.
uint32_t NewBitmap(int32_t width, int32_t height, int16_t depth) {
    auto bitmap = std::make_unique<BitmapData>();
    bitmap->depth = depth;
    bitmap->surface.depth = depth;
    if (!ResizeSurface(bitmap->surface, width, height, depth == 1 ? 0 : 0)) return 0;
    uint32_t e = NewEntry(Kind::Bitmap);
    At(e).bitmap = std::move(bitmap);
    return e;
}
} // namespace

HBITMAP CreateBitmap(int width, int height, UINT, UINT bitsPerPixel, const void* bits) {
    if (width <= 0 || height <= 0) return nullptr;
    // Bitmaps made here are either monochrome or 32-bit; another depth given for the bits decides
    // only how their rows are read.
    int16_t depth = bitsPerPixel == 1 ? 1 : 32;
    // 32-bit rows (their stride is the width's) are copied as they lie.
    if (bits && bitsPerPixel == 32 && reinterpret_cast<uintptr_t>(bits) % alignof(uint32_t) == 0) {
        // Starts as a 1 × 1 bitmap, since CopyPixelsToSurface brings the surface to its real size
        // along with the pixels.
        uint32_t e = NewBitmap(1, 1, depth);
        if (!e || !CopyPixelsToSurface(At(e).bitmap->surface, static_cast<const uint32_t*>(bits), width, height)) {
            if (e) DeleteEntry(e);
            return nullptr;
        }
        return static_cast<HBITMAP>(HandleOf(e));
    }
    uint32_t e = NewBitmap(width, height, depth);
    if (!e) return nullptr;
    if (bits) {
        // Rows handed to CreateBitmap are padded to 2 bytes, unlike the 4 of a DIB: ten 1-bit
        // pixels take 2 bytes here.
        int32_t stride = RowBytesFor(width, int16_t(bitsPerPixel), 2);
        Surface& s = At(e).bitmap->surface;
        for (int32_t y = 0; y < height; ++y)
            UnpackRow(static_cast<const uint8_t*>(bits) + size_t(y) * size_t(stride),
                      int16_t(bitsPerPixel), width, nullptr, 0, false, s.Row(y));
    }
    return static_cast<HBITMAP>(HandleOf(e));
}

HBITMAP CreateBitmapTakingSurface(Surface& surface) {
    // Counted in size_t with negative sides taken as 0, so the test below refuses an odd surface
    // before anything has been moved out of it.
    const size_t count = size_t(std::max(surface.width, 0)) * size_t(std::max(surface.height, 0));
    if (count == 0 || surface.pixels.size() < count) return nullptr;
    uint32_t e = NewBitmap(1, 1, 32);
    if (!e) return nullptr;
    Surface& taken = At(e).bitmap->surface;
    // The buffers change places, so even a large picture changes hands without being copied.
    taken.pixels.swap(surface.pixels);
    // A surface's pixels are 0x00RRGGBB already: every drawing writes them so.
    taken.pixels.resize(count);
    taken.width = surface.width;
    taken.height = surface.height;
    // The dirty area still describes the 1 × 1 surface this began as; it is dropped and then set
    // for the whole picture at its new size.
    taken.ClearDirty();
    taken.MarkAllDirty();
    // The caller's surface is left empty with both sides at zero, so nothing reads rows that are
    // gone.
    surface.pixels.clear();
    surface.width = surface.height = 0;
    surface.ClearDirty();
    return static_cast<HBITMAP>(HandleOf(e));
}

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
    ContextData* c = Context(dc);
    // Follows the selected bitmap, as GDI does: a fresh memory context holds the 1 × 1 monochrome
    // bitmap, so asking with it gives a monochrome result.
    bool mono = c && c->memory && SelectedBitmap(*c) && SelectedBitmap(*c)->depth == 1;
    uint32_t e = NewBitmap(std::max(width, 1), std::max(height, 1), mono ? 1 : 32);
    return e ? static_cast<HBITMAP>(HandleOf(e)) : nullptr;
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT, void** bits, HANDLE, DWORD) {
    // Cleared first, so each failure below leaves the caller with null rather than an old pointer.
    if (bits) *bits = nullptr;
    if (!info || info->bmiHeader.biSize < sizeof(BITMAPINFOHEADER) ||
        info->bmiHeader.biCompression != BI_RGB)
        return nullptr;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    int16_t depth = int16_t(h.biBitCount);
    if (!IsStoredDepth(depth) || h.biWidth <= 0 || h.biHeight == 0) return nullptr;
    // The sign of the height is the row order: negative for top-down, positive for bottom-up.
    int32_t height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    uint32_t e = NewBitmap(h.biWidth, height, depth);
    if (!e) return nullptr;
    BitmapData& b = *At(e).bitmap;
    b.section = true;
    b.bottomUp = h.biHeight > 0;
    // The one layout that equals the surface's own, so both can use one buffer and the copying
    // around each drawing falls away.
    b.sharedBits = depth == 32 && !b.bottomUp;
    if (depth <= 8) {
        // Zero colours used means the full table, 256 entries at depth 8, and a larger count is
        // held to what the depth can index.
        uint32_t count = h.biClrUsed ? std::min<uint32_t>(h.biClrUsed, 1u << depth) : 1u << depth;
        for (uint32_t i = 0; i < count; ++i) {
            const RGBQUAD& q = info->bmiColors[i];
            b.table.push_back(uint32_t(q.rgbRed) << 16 | uint32_t(q.rgbGreen) << 8 | q.rgbBlue);
        }
    }
    if (b.sharedBits) {
        // A section starts with zeroed bits, whatever value the new surface was filled with.
        std::fill(b.surface.pixels.begin(), b.surface.pixels.end(), 0);
    } else {
        b.bits.assign(size_t(RowBytesFor(h.biWidth, depth, 4)) * size_t(height), 0);
        // Brings the surface in line with the zeroed bits, which for an indexed depth means the
        // first colour of the table.
        LoadSectionBits(b);
    }
    // The caller keeps this pointer for as long as the bitmap lives, so neither buffer may be
    // resized from here on.
    if (bits) *bits = b.sharedBits ? (void*)b.surface.pixels.data() : (void*)b.bits.data();
    return static_cast<HBITMAP>(HandleOf(e));
}

int GetDIBits(HDC, HBITMAP bitmap, UINT start, UINT lines, void* bits, BITMAPINFO* info, UINT) {
    GdiObject* o = Lookup(bitmap, Kind::Bitmap);
    if (!o || !info) return 0;
    BitmapData& b = *o->bitmap;
    LoadSectionBits(b);
    BITMAPINFOHEADER& h = info->bmiHeader;
    // A depth of 0 in the header asks for the bitmap's own.
    int16_t depth = h.biBitCount ? int16_t(h.biBitCount) : b.depth;
    // Without a buffer the call only describes the bitmap. The height goes out positive, so a
    // caller that reuses the header will get its rows bottom-up.
    if (!bits) {
        h.biWidth = b.surface.width;
        h.biHeight = b.surface.height;
        h.biPlanes = 1;
        h.biBitCount = WORD(depth);
        h.biSizeImage = DWORD(RowBytesFor(b.surface.width, depth, 4) * b.surface.height);
        return 1;
    }
    if (!IsStoredDepth(depth) || depth == 2) return 0;
    bool bottomUp = h.biHeight > 0;
    int32_t stride = RowBytesFor(b.surface.width, depth, 4);
    std::vector<uint32_t> table;
    if (depth <= 8) {
        // A section of that depth gives its own colours; other depths a grey ramp.
        if (depth == b.depth && !b.table.empty())
            table = b.table;
        else if (depth == 1)
            table = {0, 0xFFFFFF};
        else
            for (uint32_t i = 0; i < (1u << depth); ++i) {
                // Spreads the shades evenly from black to white: at depth 4, step 1 is 255 / 15 =
                // 17 and step 15 is 255.
                uint32_t v = i * 255 / ((1u << depth) - 1);
                table.push_back(v << 16 | v << 8 | v);
            }
        // The table goes back to the caller in RGBQUAD order, blue first, so bmiColors must have
        // room for each entry of this depth.
        for (size_t i = 0; i < table.size(); ++i)
            info->bmiColors[i] =
                RGBQUAD{BYTE(table[i]), BYTE(table[i] >> 8), BYTE(table[i] >> 16), 0};
    }
    UINT done = 0;
    // Stops at the bitmap's last row, so the count returned can be less than what was asked for.
    for (UINT line = start; line < start + lines && int32_t(line) < b.surface.height;
         ++line, ++done) {
        int32_t y = bottomUp ? b.surface.height - 1 - int32_t(line) : int32_t(line);
        PackRow(b.surface.Row(y), b.surface.width, depth, table.empty() ? nullptr : table.data(),
                int32_t(table.size()), false,
                static_cast<uint8_t*>(bits) + size_t(done) * size_t(stride));
    }
    return int(done);
}

namespace {
// A DIB in memory as a surface (false for a form this layer does not read).
bool SurfaceFromDib(const void* bits, const BITMAPINFO* info, Surface& out) {
    // Compressed forms are refused here, and the result is a top-down surface whatever order the
    // DIB had.
    if (!bits || !info || info->bmiHeader.biCompression != BI_RGB) return false;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    int16_t depth = int16_t(h.biBitCount);
    if (!IsStoredDepth(depth) || h.biWidth <= 0 || h.biHeight == 0) return false;
    int32_t height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    if (!ResizeSurface(out, h.biWidth, height)) return false;
    std::vector<uint32_t> table;
    if (depth <= 8) {
        uint32_t count = h.biClrUsed ? std::min<uint32_t>(h.biClrUsed, 1u << depth) : 1u << depth;
        for (uint32_t i = 0; i < count; ++i) {
            const RGBQUAD& q = info->bmiColors[i];
            table.push_back(uint32_t(q.rgbRed) << 16 | uint32_t(q.rgbGreen) << 8 | q.rgbBlue);
        }
    }
    int32_t stride = RowBytesFor(h.biWidth, depth, 4);
    for (int32_t y = 0; y < height; ++y) {
        // A positive height means that the last stored row is the top one.
        int32_t row = h.biHeight > 0 ? height - 1 - y : y;
        UnpackRow(static_cast<const uint8_t*>(bits) + size_t(row) * size_t(stride), depth,
                  h.biWidth, table.empty() ? nullptr : table.data(), int32_t(table.size()), false,
                  out.Row(y));
    }
    return true;
}

BOOL BlitInto(HDC dc, int x, int y, int width, int height, const Surface* source, bool sourceMono,
              const ContextData* sourceContext, int sx, int sy, int sw, int sh, DWORD rop) {
    Drawing drawing(dc);
    ContextData* c = drawing.context();
    if (!c) return FALSE;
    // The destination box goes out in logical units, while the source box is mapped first: the
    // sink receives the source's surface, and surface pixels are what that box has to count.
    if (c->sink) {
        int32_t box[4] = {x, y, width, height}, from[4] = {sx, sy, sw, sh};
        if (sourceContext && source) {
            POINT a = ToDevice(*sourceContext, sx, sy),
                  b = ToDevice(*sourceContext, sx + sw, sy + sh);
            from[0] = a.x, from[1] = a.y, from[2] = b.x - a.x, from[3] = b.y - a.y;
        }
        c->sink->Blit(box, source, from, rop);
        return TRUE;
    }
    if (!c->surface) return TRUE;
    POINT d = ToDevice(*c, x, y), e = ToDevice(*c, x + width, y + height);
    // Either size may come out negative when an axis is flipped, and is passed on that way.
    int32_t w = e.x - d.x, h = e.y - d.y;
    BlitSource s;
    s.surface = source;
    // A source context has a mapping of its own, applied to both corners. A DIB has none, so its
    // box is taken as pixels.
    if (sourceContext && source) {
        POINT a = ToDevice(*sourceContext, sx, sy), b = ToDevice(*sourceContext, sx + sw, sy + sh);
        s.x = a.x;
        s.y = a.y;
        s.width = b.x - a.x;
        s.height = b.y - a.y;
    } else {
        s.x = sx;
        s.y = sy;
        s.width = sw;
        s.height = sh;
    }
    // A negative size runs backwards from the starting pixel. Start 10 with width -4 covers 7 to
    // 10, so the start becomes 7 while the width keeps its sign for Blit.
    if (s.width < 0) s.x += s.width + 1;
    if (s.height < 0) s.y += s.height + 1;
    bool destinationMono = c->surface->depth == 1;
    // Monochrome onto colour: zero bits take the destination's text colour and one bits its
    // background colour.
    if (sourceMono && !destinationMono) {
        s.monoToColor = true;
        s.zeroColor = Pixel(c->state.textColor);
        s.oneColor = Pixel(c->state.backColor);
    } else if (!sourceMono && destinationMono && sourceContext) {
        // Colour onto monochrome compares with the background colour of the source's context, not
        // the destination's, so it needs a source context.
        s.colorToMono = true;
        s.backColor = Pixel(sourceContext->state.backColor);
    }
    Paint pattern;
    bool withPattern = BrushPaint(*c, c->state.brush, pattern);
    // The raster operation already says how the brush takes part; applying the context's drawing
    // mode as well would combine it twice.
    if (withPattern) pattern.rop2 = R2_COPYPEN;
    BandList storage;
    Blit(*c->surface, d.x, d.y, w, h, s, rop, withPattern ? &pattern : nullptr,
         ClipNow(*c, storage));
    return TRUE;
}
} // namespace

int SetDIBitsToDevice(HDC dc, int x, int y, DWORD width, DWORD height, int sx, int sy, UINT,
                      UINT lines, const void* bits, const BITMAPINFO* info, UINT) {
    Record("SetDIBitsToDevice", {x, y, (long long)width, (long long)height});
    Surface source;
    if (!SurfaceFromDib(bits, info, source)) return 0;
    BlitInto(dc, x, y, int(width), int(height), &source, false, nullptr, sx, sy, int(width),
             int(height), SRCCOPY);
    return int(lines);
}

HBITMAP CreateBitmapIndirect(const BITMAP* bitmap) {
    if (!bitmap || bitmap->bmWidth <= 0 || bitmap->bmHeight <= 0) return nullptr;
    if (!bitmap->bmBits)
        return CreateBitmap(bitmap->bmWidth, bitmap->bmHeight, bitmap->bmPlanes,
                            bitmap->bmBitsPixel, nullptr);
    // CreateBitmap reads word-aligned rows; the description may space them
    // otherwise.
    int16_t depth = bitmap->bmBitsPixel == 1 ? 1 : 32;
    // What CreateBitmap expects of a row. Ten 1-bit pixels need 2 bytes; if the description spaces
    // rows 4 bytes apart, the first 2 of every 4 are taken.
    int32_t stride = RowBytesFor(bitmap->bmWidth, depth, 2);
    // Rows spaced closer than their pixels need would make the last copy read past the caller's
    // bits.
    if (bitmap->bmWidthBytes < stride) return nullptr;
    std::vector<uint8_t> rows(size_t(stride) * size_t(bitmap->bmHeight));
    for (LONG y = 0; y < bitmap->bmHeight; ++y)
        std::memcpy(rows.data() + size_t(y) * size_t(stride),
                    static_cast<const uint8_t*>(bitmap->bmBits) +
                        size_t(y) * size_t(bitmap->bmWidthBytes),
                    size_t(stride));
    return CreateBitmap(bitmap->bmWidth, bitmap->bmHeight, 1, UINT(depth), rows.data());
}

HBITMAP CreateDIBitmap(HDC dc, const BITMAPINFOHEADER* header, DWORD init, const void* bits,
                       const BITMAPINFO* info, UINT) {
    if (!header || header->biWidth <= 0 || header->biHeight == 0) return nullptr;
    LONG height = header->biHeight < 0 ? -header->biHeight : header->biHeight;
    HBITMAP made = CreateCompatibleBitmap(dc, header->biWidth, height);
    // Without CBM_INIT the caller wants the bitmap alone, and the bits and their description are
    // not looked at.
    if (!made || !(init & CBM_INIT)) return made;
    Surface source;
    if (!SurfaceFromDib(bits, info, source)) {
        // The bitmap was made before the DIB could be read, so a failure has to give it back.
        DeleteObject(made);
        return nullptr;
    }
    Surface& into = At(EntryOf(made)).bitmap->surface;
    // The sizes come from two headers that may differ, so just the part they share is copied. In a
    // monochrome bitmap white stays white and anything else turns to 0.
    for (int32_t y = 0; y < std::min(into.height, source.height); ++y)
        for (int32_t x = 0; x < std::min(into.width, source.width); ++x)
            into.Row(y)[x] = into.depth == 1 && source.At(x, y) != 0xFFFFFF ? 0 : source.At(x, y);
    return made;
}

int StretchDIBits(HDC dc, int x, int y, int width, int height, int sx, int sy, int sw, int sh,
                  const void* bits, const BITMAPINFO* info, UINT, DWORD rop) {
    Record("StretchDIBits", {x, y, width, height, sx, sy, sw, sh});
    Surface source;
    if (!SurfaceFromDib(bits, info, source)) return 0;
    BlitInto(dc, x, y, width, height, &source, false, nullptr, sx, sy, sw, sh, rop);
    // Reports the rows of the whole DIB, even when the source box covers a part of it.
    return source.height;
}

// --- Contexts ---

HDC CreateCompatibleDC(HDC dc) {
    ContextData* other = Context(dc);
    HDC made = NewContext(other ? other->device : Device::Screen);
    ContextData& c = *Context(made);
    c.memory = true;
    c.palette = other && other->palette;
    // Bitmap and surface are set as a pair. The shared stock bitmap is not marked as selected into
    // this context, or the next memory context could not have it.
    c.state.bitmap = G().stockBitmap;
    c.surface = &At(G().stockBitmap).bitmap->surface;
    return made;
}

// The page printer's geometry of a device mode (Letter portrait at 300
// dots per inch for none).
void SetPrinterGeometry(ContextData& c, const DEVMODEA* mode) {
    c.printer = true;
    // US Letter, 215.9 × 279.4 mm. At 300 dots per inch that is 2159 × 300 / 254 = 2550 by 3300
    // pixels, the defaults of the context.
    int w = 2159, h = 2794; // tenths of a millimetre
    if (mode) {
        // Each field counts only when its bit in dmFields says so. Negative print qualities are
        // the device-independent codes such as draft or high, not a resolution, so they are passed
        // over.
        if ((mode->dmFields & DM_PRINTQUALITY) && mode->dmPrintQuality > 0) c.dpiX = c.dpiY = mode->dmPrintQuality;
        // Comes second because a print quality sets both directions and this one then overrides
        // the vertical.
        if ((mode->dmFields & DM_YRESOLUTION) && mode->dmYResolution > 0) c.dpiY = mode->dmYResolution;
        bool known = (mode->dmFields & DM_PAPERSIZE) && GetPaperSizeTenths(mode->dmPaperSize, &w, &h);
        // A known paper size wins; the free width and length are the fallback and count only when
        // both are given.
        if (!known && (mode->dmFields & DM_PAPERWIDTH) && (mode->dmFields & DM_PAPERLENGTH) &&
            mode->dmPaperWidth > 0 && mode->dmPaperLength > 0)
            w = mode->dmPaperWidth, h = mode->dmPaperLength;
        c.landscape = (mode->dmFields & DM_ORIENTATION) && mode->dmOrientation == DMORIENT_LANDSCAPE;
    }
    // Turned before the change to pixels, so each side is worked out with the resolution of the
    // direction it ends up in.
    if (c.landscape) std::swap(w, h);
    c.sheetWidth = int(int64_t(w) * c.dpiX / 254);
    c.sheetHeight = int(int64_t(h) * c.dpiY / 254);
    c.printableOffset = POINT{c.dpiX / 4, c.dpiY / 4};
    // Puts device point (0, 0) at the corner of the printable area: a quarter inch is 75 pixels at
    // 300 dots per inch.
    c.pageOffset = c.printableOffset;
}

HDC CreateDCA(LPCSTR, LPCSTR device, LPCSTR, const DEVMODEA* mode) {
    // The default printer is the one device known here; a null name stands for it, and letter case
    // does not matter.
    if (device && strcasecmp(device, kDefaultPrinterName) != 0) return nullptr;
    HDC dc = NewContext(Device::Printer);
    ContextData& c = *Context(dc);
    SetPrinterGeometry(c, mode);
    c.page = std::make_unique<Surface>();
    // A whole sheet can be large, so this may fail, and the half-made context is then deleted
    // again.
    if (!ResizeSurface(*c.page, c.sheetWidth, c.sheetHeight)) {
        DeleteDC(dc);
        return nullptr;
    }
    c.surface = c.page.get();
    return dc;
}

HDC CreateICA(LPCSTR, LPCSTR device, LPCSTR, const DEVMODEA* mode) {
    Device kind;
    if (!device || strcasecmp(device, kDefaultPrinterName) == 0)
        kind = Device::Printer;
    else if (strcasecmp(device, "DISPLAY") == 0)
        kind = Device::Screen;
    else
        return nullptr;
    HDC dc = NewContext(kind);
    // An information context gets no surface: it answers GetDeviceCaps, and drawing into it has no
    // effect.
    Context(dc)->information = true;
    if (kind == Device::Printer) SetPrinterGeometry(*Context(dc), mode);
    return dc;
}

bool IsPrinterInformationContext(HDC dc) {
    ContextData* c = Context(dc);
    return c && c->information && c->printer;
}

// The surface stays the caller's and must outlive the context; DeleteDC does not free it.
HDC CreateSurfaceDC(Surface* surface) {
    HDC dc = NewContext(Device::Screen);
    Context(dc)->surface = surface;
    return dc;
}

Surface* GetDCSurface(HDC dc) {
    ContextData* c = Context(dc);
    // Brings the caller's direct writes to a section into the surface before handing it out.
    if (c && c->memory) LoadSectionBits(*SelectedBitmap(*c));
    return c ? c->surface : nullptr;
}

void SetDCSystemClip(HDC dc, const BandList* clip) {
    ContextData* c = Context(dc);
    if (!c) return;
    // A null pointer removes the clip, while an empty list is a clip that shuts everything out.
    // The bands are copied.
    c->systemClipped = clip != nullptr;
    c->systemClip = clip ? *clip : BandList{};
}

void SetDCPaletteDevice(HDC dc, bool palette) {
    if (ContextData* c = Context(dc)) c->palette = palette;
}

BOOL DeleteDC(HDC dc) {
    ContextData* c = Context(dc);
    if (!c) return FALSE;
    // Lets go of the bitmap without deleting it, so it can be selected elsewhere or deleted. The
    // context's own page and sink go with its entry.
    if (c->state.bitmap) At(c->state.bitmap).bitmap->selectedInto = 0;
    DeleteEntry(EntryOf(dc));
    return TRUE;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    ContextData* c = Context(dc);
    GdiObject* o = Lookup(object, Kind::Free);
    if (!c || !o) return nullptr;
    uint32_t entry = EntryOf(object), previous = 0;
    ContextState& s = c->state;
    // The sink hears of pens, brushes and fonts here. A region reaches it through the clip call
    // below.
    if (c->sink && (o->kind == Kind::Pen || o->kind == Kind::Brush || o->kind == Kind::Font))
        c->sink->Select(object);
    switch (o->kind) {
    case Kind::Pen:
        previous = s.pen;
        s.pen = entry;
        break;
    case Kind::Brush:
        previous = s.brush;
        s.brush = entry;
        break;
    case Kind::Font:
        previous = s.font;
        s.font = entry;
        break;
    case Kind::Bitmap: {
        // Other contexts draw into a surface that was chosen when they were made, and replacing it
        // would cut them off from their page or window.
        if (!c->memory) return nullptr;
        BitmapData& b = *o->bitmap;
        uint32_t self = EntryOf(dc);
        // Two contexts drawing into one bitmap are refused, apart from the stock one, which new
        // memory contexts share.
        if (b.selectedInto && b.selectedInto != self && entry != G().stockBitmap) return nullptr;
        previous = s.bitmap;
        // Released before the new one is claimed, so selecting the same bitmap again leaves it
        // marked as selected.
        if (previous) At(previous).bitmap->selectedInto = 0;
        s.bitmap = entry;
        if (entry != G().stockBitmap) b.selectedInto = self;
        // Has to change along with the entry, since drawing goes by this pointer alone.
        c->surface = &b.surface;
        break;
    }
    case Kind::Region: {
        int result = SelectClipRgn(dc, static_cast<HRGN>(object));
        // For a region the return value is a complexity code dressed as a handle, not the previous
        // object.
        return reinterpret_cast<HGDIOBJ>(intptr_t(result));
    }
    default:
        return nullptr;
    }
    return HandleOf(previous);
}

HGDIOBJ GetCurrentObject(HDC dc, UINT kind) {
    ContextData* c = Context(dc);
    if (!c) return nullptr;
    switch (kind) {
    case OBJ_PEN:
        return HandleOf(c->state.pen);
    case OBJ_BRUSH:
        return HandleOf(c->state.brush);
    case OBJ_FONT:
        return HandleOf(c->state.font);
    case OBJ_BITMAP:
        return HandleOf(c->state.bitmap);
    case OBJ_PAL:
        return HandleOf(c->state.palette);
    default:
        return nullptr;
    }
}

int SaveDC(HDC dc) {
    ContextData* c = Context(dc);
    if (!c) return 0;
    if (c->sink) c->sink->Call(EMR_SAVEDC, nullptr, 0);
    c->saved.push_back(c->state);
    // The depth after saving, counted from 1, is the number that RestoreDC accepts to come back to
    // this state.
    return int(c->saved.size());
}

BOOL RestoreDC(HDC dc, int saved) {
    ContextData* c = Context(dc);
    if (!c) return FALSE;
    int count = int(c->saved.size());
    // A negative number counts back from the latest and a positive one names a save. With three
    // saved, -1 gives index 2 and 2 gives index 1. Zero and numbers beyond the stack are refused
    // below.
    int index = saved < 0 ? count + saved : saved - 1;
    if (index < 0 || index >= count) return FALSE;
    if (c->sink) {
        // The record wants the number relative to the latest save, so an absolute one is
        // converted: index 1 of three becomes -2.
        int32_t relative = index - count;
        c->sink->Call(EMR_RESTOREDC, &relative, 1);
    }
    uint32_t bitmap = c->state.bitmap;
    c->state = c->saved[size_t(index)];
    // Drops the restored state together with those saved after it.
    c->saved.resize(size_t(index));
    // The surface pointer is not part of the saved state and has to follow the bitmap, or drawing
    // would go on in the one just left.
    if (c->memory && c->state.bitmap != bitmap) {
        At(bitmap).bitmap->selectedInto = 0;
        c->surface = &At(c->state.bitmap).bitmap->surface;
    }
    return TRUE;
}

BOOL GdiFlush() {
    // Drawing reaches the surface within the call itself, so there is nothing queued to send.
    return TRUE;
}

int GetDeviceCaps(HDC dc, int index) {
    ContextData* c = Context(dc);
    if (!c) return 0;
    bool printer = c->device == Device::Printer;
    // The sheet less a margin on both sides: 2550 - 2 × 75 = 2400 pixels at 300 dots per inch.
    int printableWidth = c->sheetWidth - 2 * c->printableOffset.x;
    int printableHeight = c->sheetHeight - 2 * c->printableOffset.y;
    // Millimetres, rounded.
    auto millimetres = [](int pixels, int dpi) { return (pixels * 254 + dpi * 5) / (dpi * 10); };
    if (c->sink && index == TECHNOLOGY) return DT_METAFILE;
    // A memory context speaks for its bitmap, not for the screen. A section of another depth
    // counts as 32, since drawing goes through its 32-bit surface.
    if (!printer && c->memory && SelectedBitmap(*c) && index == BITSPIXEL)
        return SelectedBitmap(*c)->depth == 1 ? 1 : 32;
    switch (index) {
    case TECHNOLOGY:
        return printer ? DT_RASPRINTER : DT_RASDISPLAY;
    case HORZSIZE:
        // 2400 pixels at 300 dots per inch come out as 203 mm.
        return printer ? millimetres(printableWidth, c->dpiX) : 271;
    case VERTSIZE:
        return printer ? millimetres(printableHeight, c->dpiY) : 203;
    case HORZRES:
        // The screen is a fixed 1024 × 768 whatever the size of the surface behind the context.
        return printer ? printableWidth : 1024;
    case VERTRES:
        return printer ? printableHeight : 768;
    case BITSPIXEL:
        return printer ? 24 : (c->palette ? 8 : 32);
    case PLANES:
        return 1;
    case NUMCOLORS:
        // GDI answers -1 for devices with more than 8 bits per pixel.
        return c->palette ? 256 : -1;
    case SIZEPALETTE:
        return c->palette ? 256 : 0;
    case LOGPIXELSX:
        return printer ? c->dpiX : 96;
    case LOGPIXELSY:
        return printer ? c->dpiY : 96;
    case PHYSICALWIDTH:
        return printer ? c->sheetWidth : 0;
    case PHYSICALHEIGHT:
        return printer ? c->sheetHeight : 0;
    case PHYSICALOFFSETX:
        return printer ? c->printableOffset.x : 0;
    case PHYSICALOFFSETY:
        return printer ? c->printableOffset.y : 0;
    case RASTERCAPS:
        return 0x7E99 | (c->palette ? RC_PALETTE : 0);
    default:
        return 0;
    }
}

// --- State ---

// The record is the metafile call that keeps the state (0: none).
#define QZ_CONTEXT_SETTER(Name, Field, Type, RecordType)                                           \
    Type Set##Name(HDC dc, Type value) {                                                           \
        ContextData* c = Context(dc);                                                              \
        if (!c) return Type(0);                                                                    \
        if (c->sink && (RecordType)) {                                                             \
            int32_t v = int32_t(value);                                                            \
            c->sink->Call(RecordType, &v, 1);                                                      \
        }                                                                                          \
        Type old = Type(c->state.Field);                                                           \
        c->state.Field = value;                                                                    \
        return old;                                                                                \
    }
// Each line makes one setter that returns the old value, or 0 for an unknown context. The value
// goes to the sink before it is stored, and is stored either way, so a metafile context answers
// the getters like any other. SetGraphicsMode has record type 0 and goes unrecorded.
QZ_CONTEXT_SETTER(ROP2, rop2, int, EMR_SETROP2)
QZ_CONTEXT_SETTER(BkMode, backMode, int, EMR_SETBKMODE)
QZ_CONTEXT_SETTER(BkColor, backColor, COLORREF, EMR_SETBKCOLOR)
QZ_CONTEXT_SETTER(TextColor, textColor, COLORREF, EMR_SETTEXTCOLOR)
QZ_CONTEXT_SETTER(TextAlign, textAlign, UINT, EMR_SETTEXTALIGN)
QZ_CONTEXT_SETTER(StretchBltMode, stretchMode, int, EMR_SETSTRETCHBLTMODE)
QZ_CONTEXT_SETTER(MapMode, mapMode, int, EMR_SETMAPMODE)
QZ_CONTEXT_SETTER(GraphicsMode, graphicsMode, int, 0u)
QZ_CONTEXT_SETTER(PolyFillMode, polyFillMode, int, EMR_SETPOLYFILLMODE)
#undef QZ_CONTEXT_SETTER

int GetROP2(HDC dc) {
    return Context(dc) ? Context(dc)->state.rop2 : 0;
}
int GetBkMode(HDC dc) {
    return Context(dc) ? Context(dc)->state.backMode : 0;
}
COLORREF GetBkColor(HDC dc) {
    // Zero would be black, a proper colour, so the two colour getters report an unknown context
    // with CLR_INVALID.
    return Context(dc) ? Context(dc)->state.backColor : CLR_INVALID;
}
COLORREF GetTextColor(HDC dc) {
    return Context(dc) ? Context(dc)->state.textColor : CLR_INVALID;
}
UINT GetTextAlign(HDC dc) {
    return Context(dc) ? Context(dc)->state.textAlign : 0;
}

namespace {
// The member pointer picks which of the four pairs is set. The values are stored unchecked, even
// zeros; ToDevice is where a zero window extent is dealt with.
BOOL SetPair(HDC dc, POINT ContextState::*field, int x, int y, POINT* old, uint32_t type) {
    ContextData* c = Context(dc);
    if (!c) return FALSE;
    if (c->sink) {
        int32_t v[2] = {x, y};
        c->sink->Call(type, v, 2);
    }
    if (old) *old = c->state.*field;
    c->state.*field = POINT{x, y};
    return TRUE;
}
} // namespace

BOOL SetWindowOrgEx(HDC dc, int x, int y, POINT* old) {
    return SetPair(dc, &ContextState::windowOrg, x, y, old, EMR_SETWINDOWORGEX);
}
BOOL SetWindowExtEx(HDC dc, int x, int y, POINT* old) {
    return SetPair(dc, &ContextState::windowExt, x, y, old, EMR_SETWINDOWEXTEX);
}
BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* old) {
    return SetPair(dc, &ContextState::viewportOrg, x, y, old, EMR_SETVIEWPORTORGEX);
}
BOOL SetViewportExtEx(HDC dc, int x, int y, POINT* old) {
    return SetPair(dc, &ContextState::viewportExt, x, y, old, EMR_SETVIEWPORTEXTEX);
}
BOOL SetBrushOrgEx(HDC dc, int x, int y, POINT* old) {
    // No brush origin is kept in the context, so the previous one is reported as (0, 0) and the
    // new one matters only to a recorded metafile.
    if (old) *old = POINT{0, 0};
    if (MetafileSink* sink = SinkOf(Context(dc))) {
        int32_t v[2] = {x, y};
        sink->Call(EMR_SETBRUSHORGEX, v, 2);
    }
    return Context(dc) ? TRUE : FALSE;
}

// --- Drawing ---

BOOL MoveToEx(HDC dc, int x, int y, POINT* old) {
    ContextData* c = Context(dc);
    if (!c) return FALSE;
    if (c->sink) {
        int32_t v[2] = {x, y};
        c->sink->Call(EMR_MOVETOEX, v, 2);
    }
    if (old) *old = c->state.position;
    // Kept in logical units and mapped when a line starts, so changing the origin between MoveToEx
    // and LineTo moves both ends.
    c->state.position = POINT{x, y};
    return TRUE;
}

BOOL LineTo(HDC dc, int x, int y) {
    Record("LineTo", {x, y});
    Drawing drawing(dc);
    ContextData* c = drawing.context();
    if (!c) return FALSE;
    if (c->sink) {
        int32_t v[2] = {x, y};
        c->sink->Call(EMR_LINETO, v, 2);
    }
    // A metafile context has no surface, so it skips the drawing but still moves its position
    // below, as a real line would.
    if (c->surface) {
        BandList storage;
        DrawSegment(*c, *c->surface, ToDevice(*c, c->state.position.x, c->state.position.y),
                    ToDevice(*c, x, y), ClipNow(*c, storage));
    }
    c->state.position = POINT{x, y};
    return TRUE;
}

BOOL Polyline(HDC dc, const POINT* points, int count) {
    Record("Polyline", {count});
    ContextData* c = Context(dc);
    if (!c || !points || count < 2) return FALSE;
    if (c->sink) {
        c->sink->Points(EMR_POLYLINE, points, count);
        return TRUE;
    }
    // Each piece is drawn by LineTo, which starts at the current position and moves it. The
    // caller's position is put back at the end, because Polyline must leave it unchanged.
    POINT keep = c->state.position;
    c->state.position = points[0];
    bool recording = IsDrawingRecording();
    // The log already has the one Polyline line; the pieces stay out of it, and the earlier
    // setting returns afterwards.
    SetDrawingRecording(false);
    for (int i = 1; i < count; ++i)
        LineTo(dc, points[i].x, points[i].y);
    SetDrawingRecording(recording);
    c->state.position = keep;
    return TRUE;
}

BOOL Rectangle(HDC dc, int left, int top, int right, int bottom) {
    Record("Rectangle", {left, top, right, bottom});
    ContextData* c = Context(dc);
    if (!c) return FALSE;
    if (c->sink) {
        int32_t v[4] = {left, top, right, bottom};
        c->sink->Call(EMR_RECTANGLE, v, 4);
        return TRUE;
    }
    int32_t l, t, r, b;
    DeviceBox(*c, left, top, right, bottom, l, t, r, b);
    DrawBox(dc, l, t, r, b);
    return TRUE;
}

BOOL Ellipse(HDC dc, int left, int top, int right, int bottom) {
    Record("Ellipse", {left, top, right, bottom});
    ContextData* c = Context(dc);
    if (!c) return FALSE;
    if (c->sink) {
        int32_t v[4] = {left, top, right, bottom};
        c->sink->Call(EMR_ELLIPSE, v, 4);
        return TRUE;
    }
    int32_t l, t, r, b;
    DeviceBox(*c, left, top, right, bottom, l, t, r, b);
    // The second area, one pixel smaller at the right and bottom, is used when the pen is null.
    DrawClosed(dc, EllipseBands(l, t, r, b), EllipseBands(l, t, r - 1, b - 1));
    return TRUE;
}

BOOL RoundRect(HDC dc, int left, int top, int right, int bottom, int width, int height) {
    Record("RoundRect", {left, top, right, bottom, width, height});
    ContextData* c = Context(dc);
    if (!c) return FALSE;
    if (c->sink) {
        int32_t v[6] = {left, top, right, bottom, width, height};
        c->sink->Call(EMR_ROUNDRECT, v, 6);
        return TRUE;
    }
    int32_t l, t, r, b;
    DeviceBox(*c, left, top, right, bottom, l, t, r, b);
    // The corner sizes are lengths, not points. Mapping (0, 0) along with them and subtracting
    // takes the origins out again, and the absolute value covers a flipped axis.
    POINT o = ToDevice(*c, 0, 0), e = ToDevice(*c, width, height);
    int32_t w = std::abs(e.x - o.x), h = std::abs(e.y - o.y);
    DrawClosed(dc, RoundRectBands(l, t, r, b, w, h), RoundRectBands(l, t, r - 1, b - 1, w, h));
    return TRUE;
}

BOOL Polygon(HDC dc, const POINT* points, int count) {
    Record("Polygon", {count});
    ContextData* c = Context(dc);
    if (!c || !points || count < 2) return FALSE;
    if (c->sink) {
        c->sink->Points(EMR_POLYGON, points, count);
        return TRUE;
    }
    // Mapped once, so the fill and the outline use the very same corner points.
    std::vector<BandPoint> device;
    for (int i = 0; i < count; ++i) {
        POINT p = ToDevice(*c, points[i].x, points[i].y);
        device.push_back({p.x, p.y});
    }
    Drawing drawing(dc);
    if (!c->surface) return TRUE;
    BandList storage;
    const BandList* clip = ClipNow(*c, storage);
    Paint brush;
    // Filled first, so the outline lies on top of the fill's edge.
    if (BrushPaint(*c, c->state.brush, brush))
        FillPolygon(*c->surface, device.data(), count, c->state.polyFillMode == WINDING, brush, clip);
    for (int i = 0; i < count; ++i) {
        const BandPoint& a = device[size_t(i)];
        // The last point is joined to the first, so the caller need not repeat it. Two points give
        // a line there and back.
        const BandPoint& b = device[size_t((i + 1) % count)];
        DrawSegment(*c, *c->surface, POINT{a.x, a.y}, POINT{b.x, b.y}, clip);
    }
    return TRUE;
}

BOOL Arc(HDC dc, int l, int t, int r, int b, int x3, int y3, int x4, int y4) {
    // The number passed here and in the two calls below is the index ArcShape uses for its names,
    // its record types and its way of drawing.
    return ArcShape(dc, 0, l, t, r, b, x3, y3, x4, y4);
}
BOOL Pie(HDC dc, int l, int t, int r, int b, int x3, int y3, int x4, int y4) {
    return ArcShape(dc, 1, l, t, r, b, x3, y3, x4, y4);
}
BOOL Chord(HDC dc, int l, int t, int r, int b, int x3, int y3, int x4, int y4) {
    return ArcShape(dc, 2, l, t, r, b, x3, y3, x4, y4);
}

namespace {
// Fills device bands with a brush (or, with invert, inverts them).
BOOL FillDeviceBands(HDC dc, const BandList& area, HBRUSH brush, bool invert) {
    Drawing drawing(dc);
    ContextData* c = drawing.context();
    if (!c) return FALSE;
    if (!c->surface) return TRUE;
    BandList storage;
    Paint paint;
    // R2_NOT turns over what is on the surface, so the colour does not matter, and doing it twice
    // brings the picture back.
    if (invert)
        paint = SolidPaint(0, R2_NOT);
    else if (!BrushPaint(*c, brush ? EntryOf(brush) : c->state.brush, paint))
        return TRUE;
    // A brush named in the call replaces what is there, whatever the drawing mode. Without one the
    // selected brush is used and the context's mode applies, which is how PaintRgn differs from
    // FillRgn.
    if (!invert) paint.rop2 = brush ? R2_COPYPEN : c->state.rop2;
    FillBands(*c->surface, area, paint, ClipNow(*c, storage));
    return TRUE;
}

// For rectangles in logical units: both corners go through the full mapping and are sorted before
// the bands are made.
BandList DeviceRectBands(const ContextData& c, const RECT& r) {
    int32_t l, t, rt, b;
    DeviceBox(c, r.left, r.top, r.right, r.bottom, l, t, rt, b);
    return RectBands32(l, t, rt, b);
}

// Regions are in device units already, so neither origins nor extents apply to them, just the
// shift onto the page.
BandList DeviceRegionBands(const ContextData& c, const BandList& region) {
    return OffsetBands(region, c.pageOffset.x, c.pageOffset.y);
}
} // namespace

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
    ContextData* c = Context(dc);
    // The brush must be a live one: a null handle, which FillDeviceBands would read as the
    // selected brush, is refused here.
    if (!c || !rect || !Lookup(brush, Kind::Brush)) return 0;
    Record("FillRect", {rect->left, rect->top, rect->right, rect->bottom});
    if (c->sink) {
        // The sink takes areas, so the rectangle travels as a region of one rectangle, already
        // mapped.
        BandList area = DeviceRectBands(*c, *rect);
        c->sink->Region(EMR_FILLRGN, &area, brush, 0, 0);
        return 1;
    }
    return FillDeviceBands(dc, DeviceRectBands(*c, *rect), brush, false);
}

int FrameRect(HDC dc, const RECT* rect, HBRUSH brush) {
    ContextData* c = Context(dc);
    if (!c || !rect || !Lookup(brush, Kind::Brush)) return 0;
    Record("FrameRect", {rect->left, rect->top, rect->right, rect->bottom});
    if (c->sink) {
        BandList area = DeviceRectBands(*c, *rect);
        c->sink->Region(EMR_FRAMERGN, &area, brush, 1, 1);
        return 1;
    }
    // The border is one pixel wide and lies inside the rectangle, whatever pen is selected.
    return FillDeviceBands(dc, FrameOfBands(DeviceRectBands(*c, *rect), 1, 1), brush, false);
}

BOOL InvertRect(HDC dc, const RECT* rect) {
    ContextData* c = Context(dc);
    if (!c || !rect) return FALSE;
    Record("InvertRect", {rect->left, rect->top, rect->right, rect->bottom});
    if (c->sink) {
        BandList area = DeviceRectBands(*c, *rect);
        c->sink->Region(EMR_INVERTRGN, &area, nullptr, 0, 0);
        return TRUE;
    }
    return FillDeviceBands(dc, DeviceRectBands(*c, *rect), nullptr, true);
}

namespace {
// Compiled twice, for AVX2 and for the baseline, with the fitting version chosen at run time for
// the processor. The plain loop over one unaliased row is what lets it be vectorised. Every pixel
// in the run is rewritten, and the top byte is left out of the comparison.
__attribute__((target_clones("avx2", "default"))) void ReplaceColorsInRun(uint32_t* __restrict row, int32_t count,
                                                                         uint32_t key, uint32_t match,
                                                                         uint32_t other) {
    for (int32_t x = 0; x < count; ++x) row[x] = (row[x] & 0xFFFFFF) == key ? match : other;
}
} // namespace

bool ReplaceColorsInRect(HDC dc, const RECT* rect, COLORREF key, COLORREF match, COLORREF other) {
    ContextData* c = Context(dc);
    // False means nothing was touched and the caller has to draw it with ordinary calls, which a
    // metafile or the drawing log can take down.
    if (!c || !rect || c->sink || IsDrawingRecording()) return false;
    Drawing drawing(dc);
    if (!c->surface) return true;
    Surface& surface = *c->surface;
    // Rows are written directly below, with no fill function to stop at the edge, so the area has
    // to be cut to the surface first.
    BandList area = CombineBands(DeviceRectBands(*c, *rect), RectBands32(0, 0, surface.width, surface.height),
                                 RegionOperation::Intersection);
    BandList storage;
    if (const BandList* clip = ClipNow(*c, storage))
        area = CombineBands(area, *clip, RegionOperation::Intersection);
    const uint32_t k = Pixel(key), m = Pixel(match), o = Pixel(other);
    // Direct writes bypass the fills, so the change is announced here: whole rows from the first
    // band's top to the last band's bottom.
    if (!area.empty()) surface.MarkDirty(0, area.front().top, surface.width, area.back().bottom);
    for (const RegionBand& band : area)
        for (int32_t y = band.top; y < band.bottom; ++y) {
            uint32_t* row = surface.Row(y);
            // Spans come in pairs, a left edge and the column just past the right one.
            for (size_t i = 0; i + 1 < band.spans.size(); i += 2)
                ReplaceColorsInRun(row + band.spans[i], band.spans[i + 1] - band.spans[i], k, m, o);
        }
    return true;
}

COLORREF SetPixel(HDC dc, int x, int y, COLORREF color) {
    Record("SetPixel", {x, y, (long long)color});
    Drawing drawing(dc);
    ContextData* c = drawing.context();
    if (MetafileSink* sink = SinkOf(c)) {
        int32_t v[3] = {x, y, int32_t(color)};
        sink->Call(EMR_SETPIXELV, v, 3);
        return color & 0xFFFFFF;
    }
    if (!c || !c->surface) return CLR_INVALID;
    POINT p = ToDevice(*c, x, y);
    BandList storage;
    const BandList* clip = ClipNow(*c, storage);
    // The surface is asked first, since the row access below must not leave it. A point outside
    // the surface or the clip is not drawn and says so with CLR_INVALID.
    if (!c->surface->Contains(p.x, p.y) || (clip && !BandsContain(*clip, p.x, p.y)))
        return CLR_INVALID;
    c->surface->Row(p.y)[p.x] = Pixel(color);
    // The pixel is written past the raster functions, and also past the context's drawing mode, so
    // its one dirty dot is marked by hand.
    c->surface->MarkDirty(p.x, p.y, p.x + 1, p.y + 1);
    return color & 0xFFFFFF;
}

COLORREF GetPixel(HDC dc, int x, int y) {
    ContextData* c = Context(dc);
    if (!c || !c->surface) return CLR_INVALID;
    // Nothing is written, so loading the section is enough and no Drawing bracket is needed.
    if (c->memory) LoadSectionBits(*SelectedBitmap(*c));
    POINT p = ToDevice(*c, x, y);
    if (!c->surface->Contains(p.x, p.y)) return CLR_INVALID;
    return ColorRefFromPixel(c->surface->At(p.x, p.y) & 0xFFFFFF);
}

BOOL ExtFloodFill(HDC dc, int x, int y, COLORREF color, UINT type) {
    Record("ExtFloodFill", {x, y, (long long)color, type});
    Drawing drawing(dc);
    ContextData* c = drawing.context();
    if (MetafileSink* sink = SinkOf(c)) {
        int32_t v[4] = {x, y, int32_t(color), int32_t(type)};
        sink->Call(EMR_EXTFLOODFILL, v, 4);
        return TRUE;
    }
    if (!c || !c->surface) return FALSE;
    POINT p = ToDevice(*c, x, y);
    BandList storage;
    const BandList* clip = ClipNow(*c, storage);
    // With FLOODFILLSURFACE the fill spreads over pixels of the given colour; otherwise it spreads
    // until it meets that colour as a border.
    BandList area = FloodBands(*c->surface, p.x, p.y, Pixel(color), type == FLOODFILLSURFACE, clip);
    // An empty area means that the start lay outside or on the wrong colour. A null brush, by
    // contrast, succeeds without drawing.
    if (area.empty()) return FALSE;
    Paint paint;
    if (BrushPaint(*c, c->state.brush, paint)) FillBands(*c->surface, area, paint, clip);
    return TRUE;
}

BOOL LineDDA(int x0, int y0, int x1, int y1, LINEDDAPROC proc, LPARAM data) {
    if (!proc) return FALSE;
    LineDdaPoints(x0, y0, x1, y1, [&](int32_t x, int32_t y) { proc(x, y, data); });
    return TRUE;
}

BOOL StretchBlt(HDC dc, int x, int y, int width, int height, HDC source, int sx, int sy, int sw,
                int sh, DWORD rop) {
    Record("StretchBlt", {x, y, width, height, sx, sy, sw, sh, (long long)rop});
    ContextData* s = Context(source);
    if (!Context(dc)) return FALSE;
    // Without a source only operations that ignore it are allowed. In the operation's code, bits
    // two apart differ in the source alone, so both halves must agree. 0xF0, PATCOPY, gives 0x30
    // twice and passes; 0xCC, SRCCOPY, gives 0x33 against 0 and is refused.
    if (!s && ((rop >> 16 & 0xFF) >> 2 & 0x33) != ((rop >> 16 & 0xFF) & 0x33)) return FALSE;
    Surface copy;
    const Surface* from = nullptr;
    bool mono = false;
    if (s && s->surface) {
        // The Drawing bracket in BlitInto covers the destination; a source section has to be
        // brought up to date here.
        if (s->memory) LoadSectionBits(*SelectedBitmap(*s));
        from = s->surface;
        mono = from->depth == 1;
    }
    return BlitInto(dc, x, y, width, height, from, mono, s, sx, sy, sw, sh, rop);
}

BOOL BitBlt(HDC dc, int x, int y, int width, int height, HDC source, int sx, int sy, DWORD rop) {
    bool recording = IsDrawingRecording();
    Record("BitBlt", {x, y, width, height, sx, sy, (long long)rop});
    // Logged as BitBlt above; the StretchBlt that does the work would otherwise add a second line
    // for the same call.
    SetDrawingRecording(false);
    BOOL done = StretchBlt(dc, x, y, width, height, source, sx, sy, width, height, rop);
    SetDrawingRecording(recording);
    return done;
}

BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop) {
    Record("PatBlt", {x, y, width, height, (long long)rop});
    // There is no source, so the operation combines the selected brush with what is already there.
    return BlitInto(dc, x, y, width, height, nullptr, false, nullptr, 0, 0, width, height, rop);
}

TextTargetScope::TextTargetScope(HDC dc, bool drawing) {
    ContextData* c = Context(dc);
    if (!c) return;
    // Stays unset for an unknown context, and the target then keeps its defaults.
    valid_ = true;
    // Measuring text leaves the pixels alone, so it is spared the unpacking and packing of a
    // section.
    BitmapData* bitmap = drawing ? SelectedBitmap(*c) : nullptr;
    if (bitmap) LoadSectionBits(*bitmap);
    bitmap_ = bitmap;
    const ContextState& s = c->state;
    target.surface = c->surface;
    // May point into the context, so the clip must not change while this scope is open.
    target.clip = ClipNow(*c, target.clipStorage);
    // A copy, so the target stays whole when the object table grows.
    target.font = At(s.font).font;
    target.textColor = s.textColor;
    target.backColor = s.backColor;
    target.backMode = s.backMode;
    target.textAlign = s.textAlign;
    target.position = s.position;
    if (s.mapMode == MM_ANISOTROPIC && s.windowExt.x && s.windowExt.y) {
        // Sizes have no direction, so the sign of a flipped axis is dropped here; positions keep
        // it through TextDevicePoint.
        target.scaleX = std::abs(double(s.viewportExt.x) / s.windowExt.x);
        target.scaleY = std::abs(double(s.viewportExt.y) / s.windowExt.y);
    }
    target.pixelsPerInch = GetDeviceCaps(dc, LOGPIXELSY);
}

TextTargetScope::~TextTargetScope() {
    // Set only for drawing into a memory context, and what was drawn then goes back into the
    // section's bits. The pointer is untyped outside, hence the cast.
    if (bitmap_) StoreSectionBits(*static_cast<BitmapData*>(bitmap_));
}

POINT TextDevicePoint(HDC dc, int x, int y) {
    ContextData* c = Context(dc);
    return c ? ToDevice(*c, x, y) : POINT{x, y};
}

const LOGFONTA* FontRecordOf(HGDIOBJ font) {
    GdiObject* o = Lookup(font, Kind::Font);
    // Leads into the object table, so it is good only until another object is made or this one is
    // deleted.
    return o ? &o->font : nullptr;
}

// --- Regions ---

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
    // The corners may come in either order and are sorted first.
    return static_cast<HRGN>(
        HandleOf(NewRegion(RectBands32(std::min(left, right), std::min(top, bottom),
                                       std::max(left, right), std::max(top, bottom)))));
}

HRGN CreateRectRgnIndirect(const RECT* r) {
    return r ? CreateRectRgn(r->left, r->top, r->right, r->bottom) : nullptr;
}

HRGN CreateEllipticRgn(int left, int top, int right, int bottom) {
    return static_cast<HRGN>(HandleOf(NewRegion(EllipseBands(left, top, right, bottom))));
}

HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int width, int height) {
    return static_cast<HRGN>(
        HandleOf(NewRegion(RoundRectBands(left, top, right, bottom, width, height))));
}

HRGN CreatePolygonRgn(const POINT* points, int count, int mode) {
    if (!points || count < 0) return nullptr;
    std::vector<BandPoint> p;
    for (int i = 0; i < count; ++i)
        p.push_back({points[i].x, points[i].y});
    return static_cast<HRGN>(HandleOf(NewRegion(PolygonBands(p.data(), count, mode == WINDING))));
}

HRGN CreateRegionFromBands(const BandList& bands) {
    return static_cast<HRGN>(HandleOf(NewRegion(bands)));
}

bool GetRegionBands(HRGN region, BandList& bands) {
    GdiObject* o = Lookup(region, Kind::Region);
    if (!o) return false;
    bands = o->region;
    return true;
}

int CombineRgn(HRGN destination, HRGN a, HRGN b, int mode) {
    GdiObject* d = Lookup(destination, Kind::Region);
    GdiObject* x = Lookup(a, Kind::Region);
    // The destination must be a region that already exists; the call replaces its contents and its
    // handle stays the same.
    if (!d || !x) return ERROR;
    // A copy needs no second region, so that handle is not looked at until after this.
    if (mode == RGN_COPY) {
        d->region = x->region;
        return RegionComplexity(d->region);
    }
    GdiObject* y = Lookup(b, Kind::Region);
    if (!y) return ERROR;
    RegionOperation op = mode == RGN_AND    ? RegionOperation::Intersection
                         : mode == RGN_OR   ? RegionOperation::Union
                         : mode == RGN_XOR  ? RegionOperation::Xor
                         : mode == RGN_DIFF ? RegionOperation::Difference
                                            : RegionOperation::Union;
    // Checked before the destination changes, so an unknown mode leaves it as it was.
    if (mode < RGN_AND || mode > RGN_DIFF) return ERROR;
    // A region growing piece by piece into itself is changed where it is.
    if (d == x && d != y)
        CombineBandsInto(d->region, y->region, op);
    else
        d->region = CombineBands(x->region, y->region, op);
    return RegionComplexity(d->region);
}

BOOL SetRectRgn(HRGN region, int left, int top, int right, int bottom) {
    GdiObject* o = Lookup(region, Kind::Region);
    if (!o) return FALSE;
    o->region = RectBands32(std::min(left, right), std::min(top, bottom), std::max(left, right),
                            std::max(top, bottom));
    return TRUE;
}

int OffsetRgn(HRGN region, int dx, int dy) {
    GdiObject* o = Lookup(region, Kind::Region);
    if (!o) return ERROR;
    o->region = OffsetBands(o->region, dx, dy);
    return RegionComplexity(o->region);
}

int GetRgnBox(HRGN region, RECT* box) {
    GdiObject* o = Lookup(region, Kind::Region);
    if (!o || !box) return ERROR;
    Rect r = BandsBounds(o->region);
    *box = RECT{r.left, r.top, r.right, r.bottom};
    return RegionComplexity(o->region);
}

BOOL PtInRegion(HRGN region, int x, int y) {
    GdiObject* o = Lookup(region, Kind::Region);
    return o && BandsContain(o->region, x, y);
}

BOOL RectInRegion(HRGN region, const RECT* r) {
    GdiObject* o = Lookup(region, Kind::Region);
    if (!o || !r) return FALSE;
    // True when the two share any area, not only when the rectangle lies wholly inside.
    return !CombineBands(o->region, RectBands32(r->left, r->top, r->right, r->bottom),
                         RegionOperation::Intersection)
                .empty();
}

BOOL EqualRgn(HRGN a, HRGN b) {
    GdiObject* x = Lookup(a, Kind::Region);
    GdiObject* y = Lookup(b, Kind::Region);
    if (!x || !y) return FALSE;
    // Compares the bands one by one rather than the covered area, which relies on equal shapes
    // being split into the same bands.
    if (x->region.size() != y->region.size()) return FALSE;
    for (size_t i = 0; i < x->region.size(); ++i)
        if (x->region[i].top != y->region[i].top || x->region[i].bottom != y->region[i].bottom ||
            x->region[i].spans != y->region[i].spans)
            return FALSE;
    return TRUE;
}

DWORD GetRegionData(HRGN region, DWORD size, void* data) {
    GdiObject* o = Lookup(region, Kind::Region);
    if (!o) return 0;
    std::vector<uint8_t> bytes = RegionDataFromBands(o->region);
    // The size needed is the answer in either case. A caller asks first without a buffer and then
    // again with one; a buffer that is too small is left untouched.
    if (!data || size < bytes.size()) return DWORD(bytes.size());
    std::memcpy(data, bytes.data(), bytes.size());
    return DWORD(bytes.size());
}

HRGN ExtCreateRegion(const void*, DWORD size, const void* data) {
    BandList bands;
    // The reader takes a signed 32-bit size, so anything larger is refused before the cast could
    // turn it negative. The transform in the first parameter is ignored.
    if (size > 0x7FFFFFFF ||
        !BandsFromRegionData(static_cast<const uint8_t*>(data), int32_t(size), bands))
        return nullptr;
    return CreateRegionFromBands(bands);
}

BOOL FillRgn(HDC dc, HRGN region, HBRUSH brush) {
    GdiObject* o = Lookup(region, Kind::Region);
    ContextData* c = Context(dc);
    if (!o || !c || !Lookup(brush, Kind::Brush)) return FALSE;
    Record("FillRgn", {});
    if (c->sink) {
        BandList area = DeviceRegionBands(*c, o->region);
        c->sink->Region(EMR_FILLRGN, &area, brush, 0, 0);
        return TRUE;
    }
    return FillDeviceBands(dc, DeviceRegionBands(*c, o->region), brush, false);
}

BOOL PaintRgn(HDC dc, HRGN region) {
    GdiObject* o = Lookup(region, Kind::Region);
    ContextData* c = Context(dc);
    if (!o || !c) return FALSE;
    Record("PaintRgn", {});
    if (c->sink) {
        BandList area = DeviceRegionBands(*c, o->region);
        c->sink->Region(EMR_PAINTRGN, &area, nullptr, 0, 0);
        return TRUE;
    }
    // The null brush stands for the one selected in the context, used with its drawing mode.
    return FillDeviceBands(dc, DeviceRegionBands(*c, o->region), nullptr, false);
}

BOOL PaintBandsSolid(HDC dc, const BandList& bands, COLORREF color) {
    ContextData* c = Context(dc);
    if (!c) return FALSE;
    if (c->sink) {
        // A recorded picture keeps the objects the call is made of.
        HBRUSH brush = CreateSolidBrush(color);
        HRGN region = CreateRegionFromBands(bands);
        HGDIOBJ previous = SelectObject(dc, brush);
        BOOL done = PaintRgn(dc, region);
        // The old brush goes back before the new one is deleted, since DeleteObject refuses an
        // object that is still selected.
        SelectObject(dc, previous);
        DeleteObject(region);
        DeleteObject(brush);
        return done;
    }
    // Logged under PaintRgn's name, so the log reads the same whichever way the area was painted.
    Record("PaintRgn", {});
    Drawing drawing(dc);
    if (!c->surface) return TRUE;
    BandList storage;
    const Paint paint = SolidPaint(Pixel(color), c->state.rop2);
    const BandList* clip = ClipNow(*c, storage);
    // The common case has no page offset, and the caller's bands are then used without making a
    // shifted copy.
    if (c->pageOffset.x || c->pageOffset.y)
        FillBands(*c->surface, DeviceRegionBands(*c, bands), paint, clip);
    else
        FillBands(*c->surface, bands, paint, clip);
    return TRUE;
}

BOOL FrameRgn(HDC dc, HRGN region, HBRUSH brush, int width, int height) {
    GdiObject* o = Lookup(region, Kind::Region);
    ContextData* c = Context(dc);
    if (!o || !c || !Lookup(brush, Kind::Brush)) return FALSE;
    Record("FrameRgn", {width, height});
    if (c->sink) {
        BandList area = DeviceRegionBands(*c, o->region);
        c->sink->Region(EMR_FRAMERGN, &area, brush, width, height);
        return TRUE;
    }
    return FillDeviceBands(dc, FrameOfBands(DeviceRegionBands(*c, o->region), width, height), brush,
                           false);
}

BOOL InvertRgn(HDC dc, HRGN region) {
    GdiObject* o = Lookup(region, Kind::Region);
    ContextData* c = Context(dc);
    if (!o || !c) return FALSE;
    Record("InvertRgn", {});
    if (c->sink) {
        BandList area = DeviceRegionBands(*c, o->region);
        c->sink->Region(EMR_INVERTRGN, &area, nullptr, 0, 0);
        return TRUE;
    }
    return FillDeviceBands(dc, DeviceRegionBands(*c, o->region), nullptr, true);
}

// --- Scrolling ---

BOOL ScrollDC(HDC dc, int dx, int dy, const RECT* scroll, const RECT* clipRect, HRGN update, RECT* updateRect) {
    ContextData* c = Context(dc);
    if (!c || !c->surface) return FALSE;
    Record("ScrollDC", {dx, dy});
    BandList area = scroll ? RectBands32(scroll->left, scroll->top, scroll->right, scroll->bottom)
                           : RectBands32(0, 0, c->surface->width, c->surface->height);
    if (clipRect)
        area = CombineBands(area, RectBands32(clipRect->left, clipRect->top, clipRect->right, clipRect->bottom),
                            RegionOperation::Intersection);
    // Only what the context shows moves, and only into what it shows.
    ContextState& s = c->state;
    // What may be read and written at all. The rest of the call keeps within it.
    BandList visible = s.clipped ? CombineBands(area, s.clip, RegionOperation::Intersection) : area;
    // The pixels whose source and destination are both visible. With columns 0 to 100 and dx = 10
    // these are 10 to 100, and 0 to 10 is what gets uncovered.
    BandList moved = CombineBands(OffsetBands(visible, dx, dy), visible, RegionOperation::Intersection);
    // What the move uncovers is worked out only for a caller that asks.
    GdiObject* updateObject = Lookup(update, Kind::Region);
    BandList uncovered;
    if (updateObject || updateRect) uncovered = CombineBands(visible, moved, RegionOperation::Difference);
    bool wasClipped = s.clipped;
    // The context's clip steps aside for the move and comes back as it was.
    BandList savedClip;
    // After the two swaps the saved list holds the caller's clip and the context holds the moved
    // area, so the copy below cannot touch anything outside it. Nothing between here and the swap
    // back may return early.
    savedClip.swap(s.clip);
    s.clip.swap(moved);
    s.clipped = true;
    Rect box = BandsBounds(visible);
    bool recording = IsDrawingRecording();
    SetDrawingRecording(false);
    // The context is both source and destination, and the box is the visible part's bounds: the
    // clip picks out the pixels that really move.
    StretchBlt(dc, box.left + dx, box.top + dy, box.right - box.left, box.bottom - box.top, dc, box.left, box.top,
               box.right - box.left, box.bottom - box.top, SRCCOPY);
    SetDrawingRecording(recording);
    s.clip.swap(savedClip);
    s.clipped = wasClipped;
    // Looked up before the copy and still good here, because the copy makes no objects.
    if (updateObject) updateObject->region = uncovered;
    if (updateRect) {
        Rect bounds = BandsBounds(uncovered);
        *updateRect = RECT{bounds.left, bounds.top, bounds.right, bounds.bottom};
    }
    return TRUE;
}

// --- Clipping ---

int GetClipRgn(HDC dc, HRGN region) {
    ContextData* c = Context(dc);
    GdiObject* o = Lookup(region, Kind::Region);
    // GDI's three answers: -1 for a bad handle, 0 for no clip, and 1 with the clip copied into the
    // region.
    if (!c || !o) return -1;
    if (!c->state.clipped) return 0;
    o->region = c->state.clip;
    return 1;
}

int SelectClipRgn(HDC dc, HRGN region) {
    return ExtSelectClipRgn(dc, region, RGN_COPY);
}

int ExtSelectClipRgn(HDC dc, HRGN region, int mode) {
    ContextData* c = Context(dc);
    if (!c) return ERROR;
    ContextState& s = c->state;
    GdiObject* o = Lookup(region, Kind::Region);
    if (c->sink && (o || mode == RGN_COPY))
        c->sink->Region(EMR_EXTSELECTCLIPRGN, o ? &o->region : nullptr, nullptr, mode, 0);
    // No region with RGN_COPY takes the clip away altogether; the other modes have nothing to
    // combine with and fail.
    if (!o) {
        if (mode != RGN_COPY) return ERROR;
        s.clipped = false;
        s.clip.clear();
        return SIMPLEREGION;
    }
    if (mode == RGN_COPY || !s.clipped) {
        if (mode == RGN_COPY || mode == RGN_AND || mode == RGN_OR || mode == RGN_XOR) {
            // A copy, so the caller may change or delete the region right afterwards.
            s.clip = o->region;
        } else {
            // Everything but the region: the whole coordinate space less it.
            s.clip = CombineBands(RectBands32(-32768, -32768, 32767, 32767), o->region,
                                  RegionOperation::Difference);
        }
        // No clip stands for the whole space: joined with a region it is still the whole space,
        // and cut with RGN_AND it is the region itself.
        if (mode == RGN_OR && !s.clipped) s.clip = RectBands32(-32768, -32768, 32767, 32767);
        s.clipped = true;
        return RegionComplexity(s.clip);
    }
    RegionOperation op = mode == RGN_AND   ? RegionOperation::Intersection
                         : mode == RGN_OR  ? RegionOperation::Union
                         : mode == RGN_XOR ? RegionOperation::Xor
                                           : RegionOperation::Difference;
    s.clip = CombineBands(s.clip, o->region, op);
    return RegionComplexity(s.clip);
}

int IntersectClipRect(HDC dc, int left, int top, int right, int bottom) {
    ContextData* c = Context(dc);
    if (!c) return ERROR;
    if (c->sink) {
        int32_t v[4] = {left, top, right, bottom};
        c->sink->Call(EMR_INTERSECTCLIPRECT, v, 4);
    }
    POINT a = ToDevice(*c, left, top), b = ToDevice(*c, right, bottom);
    // The clip is kept without the page offset, which ToDevice has just added.
    a.x -= c->pageOffset.x, a.y -= c->pageOffset.y, b.x -= c->pageOffset.x, b.y -= c->pageOffset.y;
    BandList& clip = c->state.clip;
    if (c->state.clipped && clip.size() == 1 && clip[0].spans.size() == 2) {
        // A rectangle met with a rectangle (every nested pane's clip) is
        // worked out in place.
        RegionBand& band = clip[0];
        // Band edges are 16-bit, so larger values are held at the limits instead of wrapping round
        // to the other side.
        auto clamp = [](int32_t v) { return int16_t(std::clamp(v, -32768, 32767)); };
        // A clip from 0 to 100 met with 20 to 150 becomes 20 to 100.
        int16_t left = std::max(band.spans[0], clamp(a.x)), right = std::min(band.spans[1], clamp(b.x));
        int16_t top = std::max(band.top, clamp(a.y)), bottom = std::min(band.bottom, clamp(b.y));
        if (left >= right || top >= bottom) {
            // The clipped flag stays set, so the empty list shuts out all drawing instead of
            // letting it all through.
            clip.clear();
            return NULLREGION;
        }
        band.top = top;
        band.bottom = bottom;
        band.spans[0] = left;
        band.spans[1] = right;
        return SIMPLEREGION;
    }
    BandList r = RectBands32(a.x, a.y, b.x, b.y);
    c->state.clip =
        c->state.clipped ? CombineBands(c->state.clip, r, RegionOperation::Intersection) : r;
    c->state.clipped = true;
    return RegionComplexity(c->state.clip);
}

int ExcludeClipRect(HDC dc, int left, int top, int right, int bottom) {
    ContextData* c = Context(dc);
    if (!c) return ERROR;
    if (c->sink) {
        int32_t v[4] = {left, top, right, bottom};
        c->sink->Call(EMR_EXCLUDECLIPRECT, v, 4);
    }
    POINT a = ToDevice(*c, left, top), b = ToDevice(*c, right, bottom);
    a.x -= c->pageOffset.x, a.y -= c->pageOffset.y, b.x -= c->pageOffset.x, b.y -= c->pageOffset.y;
    // A rectangle over all the clip leaves nothing (a buffer closing its
    // window to direct drawing asks that at every pane): no band arithmetic.
    auto clamp16 = [](LONG v) { return std::clamp<LONG>(v, -32768, 32767); };
    LONG l = clamp16(a.x), t = clamp16(a.y), r = clamp16(b.x), d = clamp16(b.y);
    // Without a clip the whole 16-bit space is the starting point, and that is also the base for
    // the subtraction below.
    Rect bounds = c->state.clipped ? BandsBounds(c->state.clip) : Rect{-32768, -32768, 32767, 32767};
    // A box without width or height covers nothing and must not count here, so it goes on to the
    // general subtraction.
    if (l < r && t < d && l <= bounds.left && t <= bounds.top && r >= bounds.right && d >= bounds.bottom) {
        c->state.clip.clear();
        c->state.clipped = true;
        return NULLREGION;
    }
    BandList base = c->state.clipped ? c->state.clip : RectBands32(-32768, -32768, 32767, 32767);
    c->state.clip =
        CombineBands(base, RectBands32(a.x, a.y, b.x, b.y), RegionOperation::Difference);
    c->state.clipped = true;
    return RegionComplexity(c->state.clip);
}

int OffsetClipRgn(HDC dc, int dx, int dy) {
    ContextData* c = Context(dc);
    if (!c) return ERROR;
    if (c->sink) {
        int32_t v[2] = {dx, dy};
        c->sink->Call(EMR_OFFSETCLIPRGN, v, 2);
    }
    // No clip stands for the whole space, which looks the same wherever it is moved.
    if (!c->state.clipped) return SIMPLEREGION;
    c->state.clip = OffsetBands(c->state.clip, dx, dy);
    return RegionComplexity(c->state.clip);
}

int GetClipBox(HDC dc, RECT* box) {
    ContextData* c = Context(dc);
    if (!c || !box) return ERROR;
    // Answered in device units, so the surface's bounds are moved back by the page offset. A
    // context without a surface uses the size its device reports.
    BandList area = c->surface
                        ? OffsetBands(SurfaceBands(*c->surface), -c->pageOffset.x, -c->pageOffset.y)
                        : RectBands32(0, 0, GetDeviceCaps(dc, HORZRES), GetDeviceCaps(dc, VERTRES));
    if (c->state.clipped) area = CombineBands(area, c->state.clip, RegionOperation::Intersection);
    Rect r = BandsBounds(area);
    *box = RECT{r.left, r.top, r.right, r.bottom};
    return RegionComplexity(area);
}

BOOL RectVisible(HDC dc, const RECT* rect) {
    ContextData* c = Context(dc);
    if (!c || !rect) return FALSE;
    // The rectangle as a region would hold it, without making the region.
    auto clamp16 = [](LONG v) { return int32_t(std::clamp<LONG>(v, -32768, 32767)); };
    int32_t left = clamp16(std::min(rect->left, rect->right)), right = clamp16(std::max(rect->left, rect->right));
    int32_t top = clamp16(std::min(rect->top, rect->bottom)), bottom = clamp16(std::max(rect->top, rect->bottom));
    bool empty = left >= right || top >= bottom;
    // Without a clip anything that has an area is visible.
    if (!c->state.clipped || empty) return !empty;
    // Whether a span of a band across the rectangle's rows meets its columns.
    for (const RegionBand& band : c->state.clip) {
        // Touching edges do not count: a band that ends at row 10 does not meet a rectangle
        // starting at row 10.
        if (band.bottom <= top || band.top >= bottom) continue;
        for (size_t i = 0; i + 1 < band.spans.size(); i += 2)
            if (band.spans[i] < right && band.spans[i + 1] > left) return TRUE;
    }
    return FALSE;
}

BOOL PtVisible(HDC dc, int x, int y) {
    ContextData* c = Context(dc);
    if (!c) return FALSE;
    return !c->state.clipped || BandsContain(c->state.clip, x, y);
}

// --- Palettes ---

HPALETTE CreatePalette(const LOGPALETTE* palette) {
    if (!palette || palette->palVersion != 0x300 || palette->palNumEntries == 0 ||
        palette->palNumEntries > 256)
        return nullptr;
    uint32_t e = NewEntry(Kind::Palette);
    for (WORD i = 0; i < palette->palNumEntries; ++i) {
        const PALETTEENTRY& p = palette->palPalEntry[i];
        // Stored as a COLORREF with the entry's flags in the top byte; GetPaletteEntries takes the
        // four bytes apart in the same order.
        At(e).paletteEntries.push_back(RGB(p.peRed, p.peGreen, p.peBlue) | uint32_t(p.peFlags)
                                                                               << 24);
    }
    return static_cast<HPALETTE>(HandleOf(e));
}

HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL) {
    ContextData* c = Context(dc);
    if (!c || !Lookup(palette, Kind::Palette)) return nullptr;
    // Palettes are kept in the state like pens, so SaveDC and RestoreDC cover them. The background
    // flag is ignored.
    uint32_t previous = c->state.palette;
    c->state.palette = EntryOf(palette);
    return static_cast<HPALETTE>(HandleOf(previous));
}

UINT RealizePalette(HDC dc) {
    // There is no hardware palette to load, so no entries change. The largest UINT reports an
    // unknown context.
    return Context(dc) ? 0 : UINT(-1);
}

UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries) {
    GdiObject* o = Lookup(palette, Kind::Palette);
    if (!o) return 0;
    UINT size = UINT(o->paletteEntries.size());
    // Without a buffer the call answers how many entries there are; otherwise it copies from the
    // start given until the palette or the count runs out.
    if (!entries) return size;
    UINT done = 0;
    for (UINT i = start; i < size && done < count; ++i, ++done) {
        uint32_t v = o->paletteEntries[i];
        entries[done] = PALETTEENTRY{BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)};
    }
    return done;
}

// --- Metafile contexts and objects (MetafileSink.h) ---

HDC NewMetafileContext(std::unique_ptr<MetafileSink> sink, HDC reference, bool enhanced) {
    // Takes over the reference device's measures, so GetDeviceCaps answers as that device would.
    // The page offset is not taken over, and coordinates recorded through this context are
    // therefore free of it.
    ContextData* other = Context(reference);
    HDC dc = NewContext(other ? other->device : Device::Screen);
    ContextData& c = *Context(dc);
    c.printer = other && other->printer;
    c.landscape = other && other->landscape;
    if (other) {
        c.dpiX = other->dpiX, c.dpiY = other->dpiY;
        c.sheetWidth = other->sheetWidth, c.sheetHeight = other->sheetHeight;
        c.printableOffset = other->printableOffset;
    }
    c.palette = other && other->palette;
    c.sink = std::move(sink);
    c.enhancedMetafile = enhanced;
    return dc;
}

MetafileSink* MetafileSinkOf(HDC dc) {
    return SinkOf(Context(dc));
}

std::unique_ptr<MetafileSink> TakeMetafileSink(HDC dc) {
    ContextData* c = Context(dc);
    if (!c || !c->sink) return nullptr;
    // Moved out first, since deleting the context would destroy the recorder with it. The
    // context's handle is dead afterwards and the caller owns the sink.
    std::unique_ptr<MetafileSink> sink = std::move(c->sink);
    DeleteDC(dc);
    return sink;
}

HGDIOBJ NewMetafileObject(std::vector<uint8_t> bytes, bool enhanced) {
    uint32_t e = NewEntry(Kind::Metafile);
    At(e).metafile = std::move(bytes);
    At(e).enhancedMetafile = enhanced;
    return HandleOf(e);
}

const std::vector<uint8_t>* MetafileObjectBytes(HGDIOBJ object, bool enhanced) {
    GdiObject* o = Lookup(object, Kind::Metafile);
    // The flavour must match as well as the kind. The pointer leads into the object table, so it
    // lasts only until another object is made or this one is deleted.
    return o && o->enhancedMetafile == enhanced ? &o->metafile : nullptr;
}

BOOL DeleteMetafileObject(HGDIOBJ object) {
    if (!Lookup(object, Kind::Metafile)) return FALSE;
    DeleteEntry(EntryOf(object));
    return TRUE;
}

bool GetObjectTile(HGDIOBJ object, uint32_t tile[64], bool& mono) {
    // Either a patterned pen or a pattern brush will do. For anything else the caller's tile and
    // flag are left as they were.
    GdiObject* o = Lookup(object, Kind::Free);
    if (o && o->kind == Kind::Pen && o->pen.patterned) {
        std::memcpy(tile, o->pen.tile, sizeof o->pen.tile);
        mono = o->pen.tileMono;
        return true;
    }
    if (o && o->kind == Kind::Brush && o->brush.style == BS_PATTERN) {
        std::memcpy(tile, o->brush.tile, sizeof o->brush.tile);
        mono = o->brush.tileMono;
        return true;
    }
    return false;
}

BOOL LPtoDP(HDC dc, POINT* points, int count) {
    ContextData* c = Context(dc);
    if (!c || !points || count < 0) return FALSE;
    for (int i = 0; i < count; ++i) {
        POINT p = ToDevice(*c, points[i].x, points[i].y);
        // The page offset is a matter between the context and its surface, so it is taken off and
        // callers get device coordinates counted from the printable corner.
        points[i] = POINT{p.x - c->pageOffset.x, p.y - c->pageOffset.y};
    }
    return TRUE;
}

void ResetGdi() {
    GdiState& g = G();
    // Destroys the contexts with the pages and sinks they own, and every handle given out before
    // loses its object.
    g.objects.clear();
    // The list of live contexts goes with them: a stale entry would name
    // whatever object takes that slot next.
    g.contexts.clear();
    g.firstFree = 0;
    g.stock.clear();
    // Fills the emptied table from the start in the same order as before, so the stock objects
    // come back under the same handles.
    MakeStock();
}

} // namespace win32
