#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/PictureTargets.h"

#include "platform/toolbox/TrapBases.h"
#include "platform/toolbox/Traps.h"

#include "platform/screen/DrawingRecorder.h"
#include "platform/screen/Raster.h"
#include "platform/screen/Regions.h"
#include "platform/screen/SurfaceCopy.h"
#include "platform/toolbox/DrawnOverWorlds.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/PictureRecording.h"
#include "platform/toolbox/RenewedSurfaces.h"
#include "platform/toolbox/Windows.h"
#include "platform/win32/GdiBands.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

using namespace win32;

namespace {

// What a port draws with, kept beside its record.
struct PortState {
    Surface surface;
    HDC dc = nullptr;
    Handle pixMap = 0;
    Point penLocation{0, 0};
    Point penSize{1, 1};
    int16_t penMode = kPatCopy;
    int16_t penLevel = 0; // below 0: the pen is hidden
    Pattern penPattern{{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
    Pattern backPattern{{0, 0, 0, 0, 0, 0, 0, 0}};
    // The pattern of the last fill call, which a fill verb reaching a
    // drawing procedure paints with.
    Pattern fillPattern{{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
    COLORREF fore = 0;
    COLORREF back = 0xFFFFFF;
    bool updating = false;
    BandList updateClip; // local coordinates
    BitsProc bitsProc = nullptr;
    QDProcs* grafProcs = nullptr;
    RGBColor rgbFore{0, 0, 0};
    RGBColor rgbBack{65535, 65535, 65535};
    int16_t textMode = 1;
    // The last clip worked out for the port and what it was worked out from
    // (the clip region's bytes, the port's origin, the surface's size, the
    // update area): every drawing call asks for it, and it seldom changes.
    struct {
        bool valid = false;
        std::vector<uint8_t> region;
        Rect portRect{};
        int32_t width = 0, height = 0;
        bool updating = false;
        BandList updateClip;
        BandList clip;
    } clipCache;
};

struct DrawingState {
    std::map<GrafPtr, std::unique_ptr<PortState>> ports;
    // The port last looked up and its state: nearly every call asks for
    // the same port as the one before. Forgotten whenever a port's state
    // comes or goes.
    GrafPtr lastPort = nullptr;
    PortState* lastState = nullptr;
    // TbxOpenRgn .. TbxCloseRgn: the outlines gathered (local coordinates).
    bool openRegion = false;
    BandList gathered;
    // The pixels of the last surface let go, for the next port to draw in:
    // a window-sized world made for every redraw then costs no allocation.
    std::vector<uint32_t> sparePixels;
};

// The most pixels kept aside (a large screen's worth).
constexpr size_t kMostSparePixels = size_t(2560) * 1600;

// Gives the surface the size with every pixel white but those of the
// rectangle (surface coordinates, cut to the surface), which the caller
// paints next. A surface with room for the size keeps its memory.
void ResizeSurfaceAround(Surface& surface, int32_t width, int32_t height, int32_t left, int32_t top, int32_t right,
                         int32_t bottom) {
    constexpr uint32_t kWhite = 0xFFFFFF;
    const size_t count = size_t(width) * size_t(height);
    if (surface.pixels.capacity() < count) {
        ResizeSurface(surface, width, height, kWhite);
        return;
    }
    left = std::clamp(left, 0, width);
    right = std::clamp(right, left, width);
    top = std::clamp(top, 0, height);
    bottom = std::clamp(bottom, top, height);
    // Within the capacity the pixels never move; every one is written below
    // or painted by the caller.
    surface.pixels.resize(count);
    surface.width = width;
    surface.height = height;
    surface.MarkAllDirty();
    for (int32_t y = 0; y < height; ++y) {
        uint32_t* row = surface.Row(y);
        if (y < top || y >= bottom) {
            std::fill_n(row, width, kWhite);
        } else {
            std::fill_n(row, left, kWhite);
            std::fill_n(row + right, width - right, kWhite);
        }
    }
}

DrawingState& D() {
    static DrawingState state;
    return state;
}

// The recorder keeps the toolbox call's own line; the GDI calls it makes
// stay out of the log.
class Quiet {
public:
    Quiet() : was_(IsDrawingRecording()) { SetDrawingRecording(false); }
    ~Quiet() { SetDrawingRecording(was_); }

private:
    bool was_;
};

void Record(const char* call, const Rect* r) {
    if (!IsDrawingRecording()) return;
    char line[96];
    std::snprintf(line, sizeof line, "%s %d %d %d %d", call, r->top, r->left, r->bottom, r->right);
    RecordDrawing(line);
}

void UpdatePixMap(GrafPtr port, PortState& s) {
    if (!s.pixMap) return;
    PixMap* map = TbxDerefAs<PixMap>(s.pixMap);
    map->baseAddr = reinterpret_cast<Ptr>(s.surface.pixels.data());
    map->rowBytes = int16_t(0x8000 | ((s.surface.width * 4) & 0x3FFF));
    map->bounds = Rect{port->portRect.top, port->portRect.left,
                       int16_t(port->portRect.top + s.surface.height),
                       int16_t(port->portRect.left + s.surface.width)};
    map->pixelType = 16;
    map->pixelSize = 32;
    map->cmpCount = 3;
    map->cmpSize = 8;
    map->hRes = map->vRes = 72 << 16;
}

PortState* StateOf(GrafPtr port) {
    if (!port) return nullptr;
    DrawingState& d = D();
    if (port == d.lastPort) return d.lastState;
    auto found = d.ports.find(port);
    if (found != d.ports.end()) {
        d.lastPort = port;
        d.lastState = found->second.get();
        return d.lastState;
    }
    if (port == TbxScreenPort()) {
        AttachPortSurface(port, 1024, 768);
        return D().ports[port].get();
    }
    return nullptr;
}

GrafPtr Current() {
    GrafPtr port;
    TbxGetPort(&port);
    return port;
}

BandList PortClipUncached(GrafPtr port, PortState& s);

bool SameBands(const BandList& a, const BandList& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const RegionBand& x, const RegionBand& y) {
        return x.top == y.top && x.bottom == y.bottom && x.spans == y.spans;
    });
}

// The clip of the port's drawing (device coordinates): its clip region, its
// content and, during an update, the region updated. The port's cached list
// itself, good until the next call for the port.
const BandList& PortClip(GrafPtr port, PortState& s) {
    auto& cache = s.clipCache;
    const uint8_t* regionBytes = port->clipRgn ? TbxDeref(port->clipRgn) : nullptr;
    size_t regionSize = 0;
    if (regionBytes) {
        Region header;
        std::memcpy(&header, regionBytes, sizeof header);
        regionSize = std::max<size_t>(sizeof header, size_t(uint16_t(header.rgnSize)));
        regionSize = std::min<size_t>(regionSize, size_t(std::max<int32_t>(TbxGetHandleSize(port->clipRgn), 0)));
    }
    auto samePortRect = [&] {
        const Rect& a = cache.portRect;
        const Rect& b = port->portRect;
        return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
    };
    if (cache.valid && cache.width == s.surface.width && cache.height == s.surface.height && samePortRect() &&
        cache.updating == s.updating && (!s.updating || SameBands(cache.updateClip, s.updateClip)) &&
        cache.region.size() == regionSize &&
        (regionSize == 0 || std::memcmp(cache.region.data(), regionBytes, regionSize) == 0))
        return cache.clip;
    cache.valid = false;
    cache.clip = PortClipUncached(port, s);
    cache.region.assign(regionBytes, regionBytes + regionSize);
    cache.portRect = port->portRect;
    cache.width = s.surface.width;
    cache.height = s.surface.height;
    cache.updating = s.updating;
    cache.updateClip = s.updating ? s.updateClip : BandList{};
    cache.valid = true;
    return cache.clip;
}

BandList PortClipUncached(GrafPtr port, PortState& s) {
    int32_t dx = -port->portRect.left, dy = -port->portRect.top;
    if (port->clipRgn && !s.updating && TbxDeref(port->clipRgn) &&
        TbxDerefAs<Region>(port->clipRgn)->rgnSize <= int16_t(sizeof(Region))) {
        // A rectangular clip: the same rectangle the band lists give, found
        // by its edges.
        const Rect& box = TbxDerefAs<Region>(port->clipRgn)->rgnBBox;
        if (box.bottom <= box.top || box.right <= box.left) return {};
        auto clamp16 = [](int32_t v) { return std::clamp(v, -32768, 32767); };
        const int32_t top = std::max(clamp16(box.top + dy), 0), bottom = std::min(clamp16(box.bottom + dy), s.surface.height);
        const int32_t left = std::max(clamp16(box.left + dx), 0), right = std::min(clamp16(box.right + dx), s.surface.width);
        if (top >= bottom || left >= right) return {};
        return RectBands32(left, top, right, bottom);
    }
    BandList clip = RectBands32(0, 0, s.surface.width, s.surface.height);
    if (port->clipRgn)
        clip = CombineBands(clip, OffsetBands(ReadRegionBands(port->clipRgn), dx, dy),
                            RegionOperation::Intersection);
    if (s.updating)
        clip = CombineBands(clip, OffsetBands(s.updateClip, dx, dy), RegionOperation::Intersection);
    return clip;
}

// The current port's context, clipped for a toolbox call; null when the
// port has no surface.
HDC Prepare(PortState*& state) {
    GrafPtr port = Current();
    state = StateOf(port);
    if (!state) return nullptr;
    // The context takes a copy of the list: none is made here.
    const BandList& clip = PortClip(port, *state);
    SetDCSystemClip(state->dc, &clip);
    return state->dc;
}

COLORREF PortFore(PortState& s) {
    return s.fore;
}
COLORREF PortBack(PortState& s) {
    return s.back;
}

// Region bands of a local shape, moved to device coordinates.
BandList ToDevice(const BandList& local) {
    GrafPtr port = Current();
    return OffsetBands(local, -port->portRect.left, -port->portRect.top);
}

int32_t Rop2ForMode(int16_t mode) {
    switch (mode & 3) {
    case 1:
        return R2_MASKPEN; // or: ink darkens
    case 2:
        return R2_NOTXORPEN; // xor: ink inverts
    case 3:
        return R2_MERGENOTPEN; // bic: ink clears
    default:
        return R2_COPYPEN;
    }
}

// Paints device bands with a pattern: 1 bits in the fore colour, 0 bits in
// the back colour, combined by the mode.
void PaintBands(const BandList& local, const Pattern& pattern, int16_t mode) {
    if (D().openRegion) return;
    // A mode without a raster operation of its own (a printer's, such as
    // 23) paints as a pattern copy.
    if (mode < 0 || mode > 15) mode = kPatCopy;
    PortState* s;
    HDC dc = Prepare(s);
    if (!dc) return;
    Quiet quiet;
    bool notPattern = (mode & 4) != 0;
    uint8_t rows[8];
    for (int i = 0; i < 8; ++i)
        rows[i] = uint8_t(notPattern ? ~pattern.pat[i] : pattern.pat[i]);
    // A pattern of one colour (all ink or all background) paints as a solid
    // brush of that colour: the same pixels without a bitmap to build.
    bool allInk = true, allBackground = true;
    for (int i = 0; i < 8; ++i) {
        allInk = allInk && rows[i] == 0xFF;
        allBackground = allBackground && rows[i] == 0x00;
    }
    if (allInk || allBackground) {
        const int oldRop = SetROP2(dc, Rop2ForMode(mode));
        GrafPtr port = Current();
        if (port->portRect.left == 0 && port->portRect.top == 0)
            PaintBandsSolid(dc, local, allInk ? PortFore(*s) : PortBack(*s));
        else
            PaintBandsSolid(dc, ToDevice(local), allInk ? PortFore(*s) : PortBack(*s));
        SetROP2(dc, oldRop);
        return;
    }
    HBITMAP bitmap = nullptr;
    HBRUSH brush = nullptr;
    {
        // A pattern brush paints its 0 bits in the text colour: the bitmap
        // holds the pattern inverted so that ink comes out in the fore colour.
        uint8_t bitmapRows[16] = {};
        for (int i = 0; i < 8; ++i)
            bitmapRows[2 * i] = uint8_t(~rows[i]);
        bitmap = CreateBitmap(8, 8, 1, 1, bitmapRows);
        brush = CreatePatternBrush(bitmap);
    }
    COLORREF oldText = SetTextColor(dc, PortFore(*s)), oldBack = SetBkColor(dc, PortBack(*s));
    int oldRop = SetROP2(dc, Rop2ForMode(mode));
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    HRGN region = CreateRegionFromBands(ToDevice(local));
    PaintRgn(dc, region);
    DeleteObject(region);
    SelectObject(dc, oldBrush);
    SetROP2(dc, oldRop);
    SetTextColor(dc, oldText);
    SetBkColor(dc, oldBack);
    DeleteObject(brush);
    if (bitmap) DeleteObject(bitmap);
}

void InvertBands(const BandList& local) {
    if (D().openRegion) return;
    PortState* s;
    HDC dc = Prepare(s);
    if (!dc) return;
    Quiet quiet;
    HRGN region = CreateRegionFromBands(ToDevice(local));
    InvertRgn(dc, region);
    DeleteObject(region);
}

PortState& PenOf() {
    static PortState none;
    PortState* s = StateOf(Current());
    return s ? *s : none;
}

// The current port's drawing procedures (null: the standard ones).
QDProcs* CurrentGrafProcs() {
    PortState* s = StateOf(Current());
    return s ? s->grafProcs : nullptr;
}

// The outline of a shape drawn with the current pen.
void FrameBands(const BandList& local) {
    PortState& s = PenOf();
    BandList ring = FrameOfBands(local, s.penSize.h, s.penSize.v);
    if (D().openRegion) {
        D().gathered = CombineBands(D().gathered, ring, RegionOperation::Xor);
        return;
    }
    if (s.penLevel >= 0) PaintBands(ring, s.penPattern, s.penMode);
}

enum class Verb { Frame, Paint, Erase, Invert, Fill };

void Apply(Verb verb, const BandList& local, const Pattern* pattern) {
    PortState& s = PenOf();
    switch (verb) {
    case Verb::Frame:
        FrameBands(local);
        break;
    case Verb::Paint:
        PaintBands(local, s.penPattern, s.penMode);
        break;
    case Verb::Erase:
        PaintBands(local, s.backPattern, kPatCopy);
        break;
    case Verb::Invert:
        InvertBands(local);
        break;
    case Verb::Fill:
        if (pattern) PaintBands(local, *pattern, kPatCopy);
        break;
    }
}

BandList RectShape(const Rect* r) {
    return RectBands32(r->left, r->top, r->right, r->bottom);
}
BandList OvalShape(const Rect* r) {
    return EllipseBands(r->left, r->top, r->right, r->bottom);
}

// Whether the current port's drawing goes into the open picture (and not
// onto the port): never while a region gathers outlines.
bool IntoPicture() {
    return !D().openRegion && RecordsIntoPicture();
}

// One toolbox shape call: its line for the recorder, then the drawing, or
// its opcode in the open picture. `kind` is the shape's opcode family.
template <typename Shape>
void ShapeCall(const char* name, const Rect* r, Verb verb, uint16_t kind, Shape shape,
               const Pattern* pattern = nullptr, int16_t a = 0, int16_t b = 0) {
    Record(name, r);
    if (IntoPicture() && RecordPictureShape(kind, int(verb), *r, pattern, a, b)) return;
    Apply(verb, shape(), pattern);
}

BandList ArcBands(const Rect* r, int16_t start, int16_t arc) {
    BandList ellipse = EllipseBands(r->left, r->top, r->right, r->bottom);
    if (arc >= 360 || arc <= -360) return ellipse;
    double cx = (r->left + r->right) / 2.0, cy = (r->top + r->bottom) / 2.0;
    double from = arc >= 0 ? start : start + arc, sweep = std::abs(arc);
    BandList out;
    ForEachBandRect(ellipse, [&](int32_t l, int32_t t, int32_t rt, int32_t b) {
        for (int32_t y = t; y < b; ++y)
            for (int32_t x = l; x < rt; ++x) {
                // Degrees clockwise from 12 o'clock.
                double angle = std::atan2(x + 0.5 - cx, cy - (y + 0.5)) * 180 / M_PI;
                double d = std::fmod(angle - from + 720, 360);
                if (d <= sweep)
                    out =
                        CombineBands(out, RectBands32(x, y, x + 1, y + 1), RegionOperation::Union);
            }
    });
    return out;
}

BandList PolyShape(const Point* points, int16_t count) {
    std::vector<BandPoint> p;
    for (int16_t i = 0; i < count; ++i)
        p.push_back({points[i].h, points[i].v});
    return PolygonBands(p.data(), count, false);
}

// The area the pen covers going from a to b (both ends included): the pen
// rectangle swept along the line, one span a row.
BandList PenSweep(Point a, Point b, Point size) {
    if (a.v == b.v || a.h == b.h) {
        // Across or down: every row the pen passes spans the same columns,
        // so the sweep is the one rectangle the stamps below would merge to.
        const int32_t left = std::min(a.h, b.h), right = int32_t(std::max(a.h, b.h)) + size.h;
        const int32_t top = std::min(a.v, b.v), bottom = int32_t(std::max(a.v, b.v)) + size.v;
        if (right <= 32767 && bottom <= 32767) {
            BandList out;
            out.push_back(RegionBand{int16_t(top), int16_t(bottom), {int16_t(left), int16_t(right)}});
            return out;
        }
    }
    // Each row the stamps touch, from the topmost on: its leftmost and
    // rightmost column (a row never stamped keeps first above second).
    const int32_t firstRow = std::min(a.v, b.v);
    std::vector<std::pair<int32_t, int32_t>> rows(size_t(std::abs(int32_t(a.v) - b.v) + std::max<int32_t>(size.v, 0)),
                                                  {INT32_MAX, INT32_MIN});
    auto stamp = [&](int32_t x, int32_t y) {
        for (int32_t row = y; row < y + size.v; ++row) {
            auto& span = rows[size_t(row - firstRow)];
            span.first = std::min(span.first, x);
            span.second = std::max(span.second, x + size.h);
        }
    };
    LineDdaPoints(a.h, a.v, b.h, b.v, stamp);
    stamp(b.h, b.v);
    BandList out;
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto& span = rows[i];
        if (span.first > span.second) continue;
        const int32_t row = firstRow + int32_t(i);
        const int16_t left = int16_t(span.first), right = int16_t(span.second);
        // A row like the one above lengthens its band; only a new band
        // takes a span list of its own.
        if (!out.empty() && out.back().bottom == int16_t(row) && out.back().spans.size() == 2 &&
            out.back().spans[0] == left && out.back().spans[1] == right)
            out.back().bottom = int16_t(row + 1);
        else
            out.push_back(RegionBand{int16_t(row), int16_t(row + 1), {left, right}});
    }
    return out;
}

} // namespace

// --- Port surfaces ---

void AttachPortSurface(GrafPtr port, int32_t width, int32_t height) { AttachPortSurface(port, width, height, nullptr); }

void AttachPortSurface(GrafPtr port, int32_t width, int32_t height, const Rect* drawnOver) {
    if (!port) return;
    auto state = std::make_unique<PortState>();
    width = std::clamp(width, 0, kMaxSurfaceSide);
    height = std::clamp(height, 0, kMaxSurfaceSide);
    // The spare pixels serve a surface of about their size only: a small
    // port would hold a large block for as long as it lives.
    const size_t count = size_t(width) * size_t(height);
    std::vector<uint32_t>& spare = D().sparePixels;
    if (count > 0 && spare.capacity() >= count && spare.capacity() / 2 <= count) state->surface.pixels.swap(spare);
    // A pixel left unset must be painted before it is read: that holds only
    // when the caller's next drawing reaches the surface, not an open region
    // or picture.
    if (drawnOver && !D().openRegion && port != TbxRecordingPort()) {
        const int32_t dx = -port->portRect.left, dy = -port->portRect.top;
        ResizeSurfaceAround(state->surface, width, height, drawnOver->left + dx, drawnOver->top + dy,
                            drawnOver->right + dx, drawnOver->bottom + dy);
    } else {
        ResizeSurfaceAround(state->surface, width, height, 0, 0, 0, 0);
    }
    state->dc = CreateSurfaceDC(&state->surface);
    state->pixMap = TbxNewHandleClear(sizeof(PixMap));
    // Surfaces left at exit (the screen's) give their pixel maps back before
    // the handle table goes. Exit handlers run in the reverse order of their
    // registration, so the port table and the handle table (made above) must
    // exist before this one is registered, or it would run on a destroyed table.
    D();
    static const bool registered = std::atexit(TbxResetPortSurfaces) == 0;
    (void)registered;
    port->portVersion = int16_t(0xC000);
    port->portPixMap = state->pixMap;
    PortState& s = *state;
    DetachPortSurface(port);
    D().ports[port] = std::move(state);
    D().lastPort = nullptr;
    UpdatePixMap(port, s);
    port->portVersion = int16_t(0xC000);
    port->portPixMap = s.pixMap;
}

void RenewPortSurface(GrafPtr port, int32_t width, int32_t height, const Rect* drawnOver) {
    // The port's pixels stand in the spare slot while the new surface is
    // made (it takes them when they fit), the spare put back after.
    std::vector<uint32_t> own;
    auto found = D().ports.find(port);
    if (found != D().ports.end()) own.swap(found->second->surface.pixels);
    DetachPortSurface(port);
    own.swap(D().sparePixels);
    AttachPortSurface(port, width, height, drawnOver);
    own.swap(D().sparePixels);
}

void ResizePortSurface(GrafPtr port, int32_t width, int32_t height) {
    auto found = D().ports.find(port);
    if (found == D().ports.end()) return;
    PortState& s = *found->second;
    ResizeSurfaceKeeping(s.surface, std::clamp(width, 0, kMaxSurfaceSide),
                         std::clamp(height, 0, kMaxSurfaceSide));
    UpdatePixMap(port, s);
}

void DetachPortSurface(GrafPtr port) {
    auto found = D().ports.find(port);
    if (found == D().ports.end()) return;
    DeleteDC(found->second->dc);
    std::vector<uint32_t>& pixels = found->second->surface.pixels;
    if (pixels.capacity() <= kMostSparePixels && pixels.capacity() >= D().sparePixels.capacity() / 2)
        D().sparePixels.swap(pixels);
    if (found->second->pixMap) TbxDisposeHandle(found->second->pixMap);
    if (port->portPixMap == found->second->pixMap) port->portPixMap = 0;
    D().ports.erase(found);
    D().lastPort = nullptr;
}

void SetPortUpdateClip(GrafPtr port, Handle region) {
    PortState* s = StateOf(port);
    if (!s) return;
    s->updating = region != 0;
    s->updateClip = region ? ReadRegionBands(region) : BandList{};
}

Surface* TbxPortSurface(GrafPtr port) {
    PortState* s = StateOf(port);
    return s ? &s->surface : nullptr;
}

uint32_t* TbxDirectCopyPixels(const Rect& destinationRect, int32_t width, int32_t height, int32_t* stride) {
    if (width <= 0 || height <= 0 || IsDrawingRecording() || D().openRegion || RecordsIntoPicture()) return nullptr;
    GrafPtr port = Current();
    PortState* s = StateOf(port);
    if (!s || s->bitsProc || (s->grafProcs && s->grafProcs->bitsProc) || s->surface.depth != 32) return nullptr;
    if (destinationRect.right - destinationRect.left != width || destinationRect.bottom - destinationRect.top != height)
        return nullptr;
    const int32_t x = destinationRect.left - port->portRect.left, y = destinationRect.top - port->portRect.top;
    if (x < 0 || y < 0 || x + width > s->surface.width || y + height > s->surface.height) return nullptr;
    // The clip must be one rectangle holding the whole block.
    const BandList& clip = PortClip(port, *s);
    if (clip.size() != 1 || clip[0].spans.size() != 2 || clip[0].top > y || clip[0].bottom < y + height ||
        clip[0].spans[0] > x || clip[0].spans[1] < x + width)
        return nullptr;
    s->surface.MarkDirty(x, y, x + width, y + height);
    *stride = s->surface.width;
    return s->surface.Row(y) + x;
}

HDC TbxGetPortHDC(GrafPtr port) {
    PortState* s = StateOf(port);
    if (!s) return nullptr;
    const BandList& clip = PortClip(port, *s);
    SetDCSystemClip(s->dc, &clip);
    return s->dc;
}

void NotePortColor(bool fore, const RGBColor* color) {
    PortState* s = StateOf(Current());
    if (!s || !color) return;
    COLORREF value = RGB(BYTE(color->red >> 8), BYTE(color->green >> 8), BYTE(color->blue >> 8));
    (fore ? s->fore : s->back) = value;
    (fore ? s->rgbFore : s->rgbBack) = *color;
}


void TbxEraseRect(const Rect* r) { TrapRoutineOf<decltype(&trapbase::EraseRect)>(kTrapEraseRect)(r); }


namespace {

struct PortCapture {
    GrafPtr port = nullptr;
    int32_t x = 0, y = 0; // device coordinates of the first pixel
    uint32_t saved[16] = {};
    bool inside[16] = {};
};
PortCapture gCapture;

} // namespace

bool TbxBeginPortCapture(const Rect* rect) {
    GrafPtr port = Current();
    PortState* s = StateOf(port);
    if (gCapture.port || !s || !rect || s->surface.pixels.empty()) return false;
    gCapture = PortCapture{};
    gCapture.port = port;
    gCapture.x = rect->left - port->portRect.left;
    gCapture.y = rect->top - port->portRect.top;
    Surface& surface = s->surface;
    for (int i = 0; i < 16; i++) {
        const int32_t x = gCapture.x + i;
        gCapture.inside[i] = x >= 0 && x < surface.width && gCapture.y >= 0 && gCapture.y < surface.height;
        if (!gCapture.inside[i]) continue;
        gCapture.saved[i] = surface.Row(gCapture.y)[x];
        surface.Row(gCapture.y)[x] = 0xFFFFFF;
    }
    return true;
}

int16_t TbxPortCaptureWord() {
    PortState* s = StateOf(gCapture.port);
    if (!s) return 0;
    uint16_t word = 0;
    for (int i = 0; i < 16; i++)
        if (gCapture.inside[i] && (s->surface.Row(gCapture.y)[gCapture.x + i] & 0xFFFFFF) != 0xFFFFFF)
            word = uint16_t(word | (0x8000u >> i));
    return int16_t(word);
}

void TbxEndPortCapture() {
    if (PortState* s = StateOf(gCapture.port))
        for (int i = 0; i < 16; i++)
            if (gCapture.inside[i]) s->surface.Row(gCapture.y)[gCapture.x + i] = gCapture.saved[i];
    gCapture = PortCapture{};
}

void TbxStuffHex(void* address, const uint8_t* hex) {
    if (!address || !hex) return;
    auto digit = [](uint8_t c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return 0;
    };
    auto* out = static_cast<uint8_t*>(address);
    for (int i = 0; 2 * i + 1 < hex[0]; i++)
        out[i] = uint8_t(digit(hex[1 + 2 * i]) << 4 | digit(hex[2 + 2 * i]));
}

void TbxResetPortSurfaces() {
    while (!D().ports.empty())
        DetachPortSurface(D().ports.begin()->first);
    std::vector<uint32_t>().swap(D().sparePixels);
    D().openRegion = false;
    D().gathered.clear();
}

// --- Pen ---

bool TbxPortTextTarget(PortTextTarget& target) {
    GrafPtr port = Current();
    PortState* s = StateOf(port);
    if (!s) return false;
    target.surface = &s->surface;
    target.clip = PortClip(port, *s);
    target.dx = -port->portRect.left;
    target.dy = -port->portRect.top;
    target.fore = PixelFromColorRef(PortFore(*s));
    target.back = PixelFromColorRef(PortBack(*s));
    target.pen = &s->penLocation;
    target.textMode = &s->textMode;
    return true;
}

void TbxMoveTo(int16_t h, int16_t v) {
    PenOf().penLocation = Point{v, h};
}
void TbxMove(int16_t dh, int16_t dv) {
    Point& p = PenOf().penLocation;
    p = Point{int16_t(p.v + dv), int16_t(p.h + dh)};
}

void TbxStdLine(Point to) {
    PortState& s = PenOf();
    const int16_t h = to.h, v = to.v;
    if (IsDrawingRecording()) {
        char line[48];
        std::snprintf(line, sizeof line, "LineTo %d %d", h, v);
        RecordDrawing(line);
    }
    if (IntoPicture() && RecordPictureLine(s.penLocation, to)) {
        s.penLocation = to;
        return;
    }
    if (s.penSize.h > 0 && s.penSize.v > 0) {
        BandList sweep = PenSweep(s.penLocation, to, s.penSize);
        if (D().openRegion)
            D().gathered = CombineBands(D().gathered, sweep, RegionOperation::Xor);
        else if (s.penLevel >= 0)
            PaintBands(sweep, s.penPattern, s.penMode);
    }
    s.penLocation = to;
}

void TbxLineTo(int16_t h, int16_t v) {
    const Point to{v, h};
    if (QDProcs* procs = CurrentGrafProcs(); procs && procs->lineProc) {
        reinterpret_cast<LineProc>(procs->lineProc)(to);
        PenOf().penLocation = to;
        return;
    }
    TbxStdLine(to);
}

void TbxLine(int16_t dh, int16_t dv) {
    Point p = PenOf().penLocation;
    TbxLineTo(int16_t(p.h + dh), int16_t(p.v + dv));
}

void TbxGetPen(Point* location) {
    *location = PenOf().penLocation;
}

void TbxPenNormal() {
    PortState& s = PenOf();
    s.penSize = Point{1, 1};
    s.penMode = kPatCopy;
    s.penPattern = TbxDrawingGlobals()->black;
    RecordDrawing("PenNormal");
}

void TbxPenSize(int16_t width, int16_t height) {
    PenOf().penSize = Point{height, width};
}
void TbxPenMode(int16_t mode) {
    PenOf().penMode = mode;
}
void TbxPenPat(const Pattern* pattern) {
    if (pattern) PenOf().penPattern = *pattern;
}
void TbxBackPat(const Pattern* pattern) {
    if (pattern) PenOf().backPattern = *pattern;
}
void TbxHidePen() {
    --PenOf().penLevel;
    RecordDrawing("HidePen");
}
void TbxShowPen() {
    ++PenOf().penLevel;
    RecordDrawing("ShowPen");
}
int16_t TbxPenLevel() { return PenOf().penLevel; }

// --- Shapes ---

namespace {

const char* const kVerbNames[] = {"Frame", "Paint", "Erase", "Invert", "Fill"};

std::string CallName(int16_t verb, const char* shape) {
    return std::string(kVerbNames[std::clamp<int16_t>(verb, 0, 4)]) + shape;
}

// The pattern a verb paints with: the last fill's for the fill verb.
const Pattern* VerbPattern(int16_t verb) { return verb == 4 ? &PenOf().fillPattern : nullptr; }

// A fill call keeps its pattern where the fill verb's procedure finds it.
void NoteFill(const Pattern* pattern) {
    if (pattern) PenOf().fillPattern = *pattern;
}

BandList RoundShape(const Rect* r, int16_t w, int16_t h) {
    return RoundRectBands(r->left, r->top, r->right, r->bottom, w, h);
}

// Each shape call passes the port's procedure when one is set, else the
// standard one.
void RectCall(int16_t verb, const Rect* r) {
    if (QDProcs* procs = CurrentGrafProcs(); procs && procs->rectProc)
        reinterpret_cast<RectProc>(procs->rectProc)(verb, r);
    else
        TbxStdRect(verb, r);
}
void OvalCall(int16_t verb, const Rect* r) {
    if (QDProcs* procs = CurrentGrafProcs(); procs && procs->ovalProc)
        reinterpret_cast<RectProc>(procs->ovalProc)(verb, r);
    else
        TbxStdOval(verb, r);
}
void RRectCall(int16_t verb, const Rect* r, int16_t w, int16_t h) {
    if (QDProcs* procs = CurrentGrafProcs(); procs && procs->rRectProc)
        reinterpret_cast<RRectProc>(procs->rRectProc)(verb, r, w, h);
    else
        TbxStdRRect(verb, r, w, h);
}
void ArcCall(int16_t verb, const Rect* r, int16_t start, int16_t arc) {
    if (QDProcs* procs = CurrentGrafProcs(); procs && procs->arcProc)
        reinterpret_cast<ArcProc>(procs->arcProc)(verb, r, start, arc);
    else
        TbxStdArc(verb, r, start, arc);
}
void PolyCall(int16_t verb, const Point* points, int16_t count) {
    if (QDProcs* procs = CurrentGrafProcs(); procs && procs->polyProc)
        reinterpret_cast<PolyProc>(procs->polyProc)(verb, points, count);
    else
        TbxStdPoly(verb, points, count);
}
void RgnCall(int16_t verb, Handle region) {
    if (QDProcs* procs = CurrentGrafProcs(); procs && procs->rgnProc)
        reinterpret_cast<RgnProc>(procs->rgnProc)(verb, region);
    else
        TbxStdRgn(verb, region);
}

} // namespace

void TbxStdRect(int16_t verb, const Rect* r) {
    ShapeCall(CallName(verb, "Rect").c_str(), r, Verb(verb), 0x0030, [r] { return RectShape(r); }, VerbPattern(verb));
}
void TbxStdOval(int16_t verb, const Rect* r) {
    ShapeCall(CallName(verb, "Oval").c_str(), r, Verb(verb), 0x0050, [r] { return OvalShape(r); }, VerbPattern(verb));
}
void TbxStdRRect(int16_t verb, const Rect* r, int16_t w, int16_t h) {
    ShapeCall(CallName(verb, "RoundRect").c_str(), r, Verb(verb), 0x0040, [=] { return RoundShape(r, w, h); },
              VerbPattern(verb), w, h);
}
void TbxStdArc(int16_t verb, const Rect* r, int16_t start, int16_t arc) {
    if (verb != 0) {
        ShapeCall(CallName(verb, "Arc").c_str(), r, Verb(verb), 0x0060, [=] { return ArcBands(r, start, arc); },
                  VerbPattern(verb), start, arc);
        return;
    }
    Record("FrameArc", r);
    if (IntoPicture() && RecordPictureShape(0x0060, 0, *r, nullptr, start, arc)) return;
    PortState& s = PenOf();
    if (s.penLevel < 0) return;
    BandList ellipse = EllipseBands(r->left, r->top, r->right, r->bottom);
    BandList ring = FrameOfBands(ellipse, s.penSize.h, s.penSize.v);
    PaintBands(CombineBands(ring, ArcBands(r, start, arc), RegionOperation::Intersection), s.penPattern, s.penMode);
}
void TbxStdPoly(int16_t verb, const Point* points, int16_t count) {
    RecordDrawing(CallName(verb, "Poly ") + std::to_string(count));
    if (verb == 0) {
        if (!points || count < 2) return;
        if (IntoPicture() && RecordPicturePoly(0, points, count, nullptr)) return;
        Point keep = PenOf().penLocation;
        bool recording = IsDrawingRecording();
        SetDrawingRecording(false);
        TbxMoveTo(points[0].h, points[0].v);
        for (int16_t i = 1; i < count; ++i) TbxStdLine(points[i]);
        SetDrawingRecording(recording);
        PenOf().penLocation = keep;
        return;
    }
    if (IntoPicture() && RecordPicturePoly(verb, points, count, VerbPattern(verb))) return;
    if (points) Apply(Verb(verb), PolyShape(points, count), VerbPattern(verb));
}
void TbxStdRgn(int16_t verb, Handle region) {
    RecordDrawing(CallName(verb, "Rgn"));
    if (IntoPicture() && RecordPictureRegion(verb, region, VerbPattern(verb))) return;
    Apply(Verb(verb), ReadRegionBands(region), VerbPattern(verb));
}

void TbxFrameRect(const Rect* r) { RectCall(0, r); }
void TbxPaintRect(const Rect* r) { RectCall(1, r); }
void TbxFillRect(const Rect* r, const Pattern* p) {
    NoteFill(p);
    RectCall(4, r);
}
void TbxFrameOval(const Rect* r) { OvalCall(0, r); }
void TbxPaintOval(const Rect* r) { OvalCall(1, r); }
void TbxEraseOval(const Rect* r) { OvalCall(2, r); }
void TbxInvertOval(const Rect* r) { OvalCall(3, r); }
void TbxFillOval(const Rect* r, const Pattern* p) {
    NoteFill(p);
    OvalCall(4, r);
}
void TbxFrameRoundRect(const Rect* r, int16_t w, int16_t h) { RRectCall(0, r, w, h); }
void TbxPaintRoundRect(const Rect* r, int16_t w, int16_t h) { RRectCall(1, r, w, h); }
void TbxEraseRoundRect(const Rect* r, int16_t w, int16_t h) { RRectCall(2, r, w, h); }
void TbxInvertRoundRect(const Rect* r, int16_t w, int16_t h) { RRectCall(3, r, w, h); }
void TbxFillRoundRect(const Rect* r, int16_t w, int16_t h, const Pattern* p) {
    NoteFill(p);
    RRectCall(4, r, w, h);
}
void TbxFrameArc(const Rect* r, int16_t start, int16_t arc) { ArcCall(0, r, start, arc); }
void TbxPaintArc(const Rect* r, int16_t start, int16_t arc) { ArcCall(1, r, start, arc); }
void TbxEraseArc(const Rect* r, int16_t start, int16_t arc) { ArcCall(2, r, start, arc); }
void TbxInvertArc(const Rect* r, int16_t start, int16_t arc) { ArcCall(3, r, start, arc); }
void TbxFillArc(const Rect* r, int16_t start, int16_t arc, const Pattern* p) {
    NoteFill(p);
    ArcCall(4, r, start, arc);
}
void TbxFramePoly(const Point* points, int16_t count) { PolyCall(0, points, count); }
void TbxPaintPoly(const Point* points, int16_t count) { PolyCall(1, points, count); }
void TbxErasePoly(const Point* points, int16_t count) { PolyCall(2, points, count); }
void TbxInvertPoly(const Point* points, int16_t count) { PolyCall(3, points, count); }
void TbxFillPoly(const Point* points, int16_t count, const Pattern* p) {
    NoteFill(p);
    PolyCall(4, points, count);
}
void trapbase::EraseRect(const Rect* r) { RectCall(2, r); }
void TbxInvertRect(const Rect* r) { RectCall(3, r); }
void TbxGetFillPattern(Pattern* pattern) { *pattern = PenOf().fillPattern; }
void TbxFrameRgn(Handle region) { RgnCall(0, region); }
void TbxPaintRgn(Handle region) { RgnCall(1, region); }
void TbxEraseRgn(Handle region) { RgnCall(2, region); }
void TbxInvertRgn(Handle region) { RgnCall(3, region); }
void TbxFillRgn(Handle region, const Pattern* p) {
    NoteFill(p);
    RgnCall(4, region);
}

BandList ShapeCallBands(uint16_t kind, int verb, const Rect& rect, Point penSize, int16_t a, int16_t b) {
    const Rect* r = &rect;
    BandList shape;
    switch (kind) {
    case 0x0030: shape = RectShape(r); break;
    case 0x0040: shape = RoundShape(r, a, b); break;
    case 0x0050: shape = OvalShape(r); break;
    case 0x0060:
        if (verb != 0) return ArcBands(r, a, b);
        return CombineBands(FrameOfBands(OvalShape(r), penSize.h, penSize.v), ArcBands(r, a, b),
                            RegionOperation::Intersection);
    default: return shape;
    }
    return verb == 0 ? FrameOfBands(shape, penSize.h, penSize.v) : shape;
}

BandList LineCallBands(Point from, Point to, Point penSize) {
    if (penSize.h <= 0 || penSize.v <= 0) return {};
    return PenSweep(from, to, penSize);
}

BandList PolyCallBands(int verb, const Point* points, int16_t count, Point penSize) {
    if (!points || count <= 0) return {};
    if (verb != 0) return PolyShape(points, count);
    BandList lines;
    for (int16_t i = 1; i < count; ++i) CombineBandsInto(lines, LineCallBands(points[i - 1], points[i], penSize), RegionOperation::Union);
    return lines;
}

BandList RegionCallBands(int verb, const BandList& region, Point penSize) {
    return verb == 0 ? FrameOfBands(region, penSize.h, penSize.v) : region;
}

void TbxOpenRgn() {
    D().openRegion = true;
    D().gathered.clear();
}

void TbxCloseRgn(Handle region) {
    D().openRegion = false;
    WriteRegionBands(region, D().gathered);
    D().gathered.clear();
}

// --- Rectangle arithmetic ---

void TbxSetRect(Rect* r, int16_t left, int16_t top, int16_t right, int16_t bottom) {
    *r = Rect{top, left, bottom, right};
}

void TbxOffsetRect(Rect* r, int16_t dh, int16_t dv) {
    *r = Rect{int16_t(r->top + dv), int16_t(r->left + dh), int16_t(r->bottom + dv),
              int16_t(r->right + dh)};
}

void TbxInsetRect(Rect* r, int16_t dh, int16_t dv) {
    *r = Rect{int16_t(r->top + dv), int16_t(r->left + dh), int16_t(r->bottom - dv),
              int16_t(r->right - dh)};
    if (TbxEmptyRect(r)) *r = Rect{0, 0, 0, 0};
}

bool TbxEmptyRect(const Rect* r) {
    return r->bottom <= r->top || r->right <= r->left;
}

bool TbxSectRect(const Rect* a, const Rect* b, Rect* d) {
    Rect r{std::max(a->top, b->top), std::max(a->left, b->left), std::min(a->bottom, b->bottom),
           std::min(a->right, b->right)};
    if (TbxEmptyRect(&r)) {
        *d = Rect{0, 0, 0, 0};
        return false;
    }
    *d = r;
    return true;
}

void TbxUnionRect(const Rect* a, const Rect* b, Rect* d) {
    *d = Rect{std::min(a->top, b->top), std::min(a->left, b->left), std::max(a->bottom, b->bottom),
              std::max(a->right, b->right)};
}

bool TbxEqualRect(const Rect* a, const Rect* b) {
    return a->top == b->top && a->left == b->left && a->bottom == b->bottom && a->right == b->right;
}

int32_t TbxPinRect(const Rect* r, Point p) {
    int16_t h = std::clamp<int16_t>(p.h, r->left, int16_t(std::max<int>(r->left, r->right - 1)));
    int16_t v = std::clamp<int16_t>(p.v, r->top, int16_t(std::max<int>(r->top, r->bottom - 1)));
    return int32_t(uint32_t(uint16_t(v)) << 16 | uint16_t(h));
}

Handle TbxGetGrayRgn() {
    Handle region = TbxNewRgn();
    Rect screen = TbxScreenBounds();
    screen.top = int16_t(screen.top + kMenuBarHeight);
    TbxRectRgn(region, &screen);
    return region;
}

void TbxScrollRect(const Rect* r, int16_t dh, int16_t dv, Handle updateRegion) {
    Record("ScrollRect", r);
    PortState* s;
    HDC dc = Prepare(s);
    if (updateRegion) TbxSetEmptyRgn(updateRegion);
    if (!dc) return;
    GrafPtr port = Current();
    int32_t x = r->left - port->portRect.left, y = r->top - port->portRect.top;
    int32_t w = r->right - r->left, h = r->bottom - r->top;
    BandList all = RectShape(r);
    BandList moved = CombineBands(OffsetBands(all, dh, dv), all, RegionOperation::Intersection);
    BandList uncovered = CombineBands(all, moved, RegionOperation::Difference);
    {
        Quiet quiet;
        BandList clip =
            CombineBands(PortClip(port, *s), ToDevice(moved), RegionOperation::Intersection);
        SetDCSystemClip(dc, &clip);
        BitBlt(dc, x + dh, y + dv, w, h, dc, x, y, SRCCOPY);
    }
    PaintBands(uncovered, s->backPattern, kPatCopy);
    if (updateRegion) WriteRegionBands(updateRegion, uncovered);
}

void TbxFlushPortDrawing(GrafPtr) {}

void TbxSetPortBitsProc(GrafPtr port, BitsProc proc) {
    if (PortState* s = StateOf(port)) s->bitsProc = proc;
}

void TbxSetStdProcs(QDProcs* procs) {
    *procs = QDProcs{};
    procs->bitsProc = &TbxStdBits;
}

void TbxSetStdCProcs(CQDProcs* procs) {
    *procs = CQDProcs{};
    procs->bitsProc = &TbxStdBits;
}

void TbxSetPortGrafProcs(GrafPtr port, QDProcs* procs) {
    if (PortState* s = StateOf(port)) s->grafProcs = procs;
}

QDProcs* TbxGetPortGrafProcs(GrafPtr port) {
    PortState* s = StateOf(port);
    return s ? s->grafProcs : nullptr;
}

void TbxGetPortColors(GrafPtr port, RGBColor* fore, RGBColor* back) {
    PortState* s = StateOf(port);
    if (fore) *fore = s ? s->rgbFore : RGBColor{0, 0, 0};
    if (back) *back = s ? s->rgbBack : RGBColor{65535, 65535, 65535};
}

namespace {

// An indexed pixel map's colour table (a 'clut' in host order: seed,
// flags, entries less one, then value and colour per entry) as pixels by
// pixel value. Entries whose value lies outside the depth's range, or that
// the handle does not hold, are left out; an empty table when there is none.
void ReadPixMapTable(Handle tableHandle, int16_t depth, std::vector<uint32_t>& table) {
    const uint8_t* data = tableHandle ? reinterpret_cast<const uint8_t*>(TbxDeref(tableHandle)) : nullptr;
    int32_t size = data ? TbxGetHandleSize(tableHandle) : 0;
    if (size < 8) return;
    int16_t last;
    std::memcpy(&last, data + 6, 2);
    int32_t count = std::min<int32_t>(int32_t(last) + 1, (size - 8) / 8);
    if (count <= 0) return;
    table.assign(size_t(1) << depth, 0);
    for (int32_t i = 0; i < count; ++i) {
        int16_t value;
        uint16_t rgb[3];
        std::memcpy(&value, data + 8 + i * 8, 2);
        std::memcpy(rgb, data + 10 + i * 8, 6);
        if (value >= 0 && value < int32_t(table.size())) table[size_t(value)] = PixelFromRGB16(rgb[0], rgb[1], rgb[2]);
    }
}

// The pixels of a bit map or pixel map as a surface (1-bit maps: ink black;
// indexed pixel maps through their colour table when they have one).
// The pixels of a bit map: a port's own pixel map is read in place (the
// port's surface) when a place is asked for; any other map is unpacked
// into `out`. Null when the map has no pixels.
const Surface* BitMapSurface(const BitMap* map, Surface& out, bool inPlace) {
    std::vector<uint32_t> table;
    if (!map || !map->baseAddr) return nullptr;
    int32_t width = map->bounds.right - map->bounds.left,
            height = map->bounds.bottom - map->bounds.top;
    if (width <= 0 || height <= 0) return nullptr;
    int16_t depth = 1;
    int32_t rowBytes = map->rowBytes & 0x3FFF;
    if (map->rowBytes & int16_t(0x8000)) {
        const PixMap* pm = reinterpret_cast<const PixMap*>(map);
        depth = pm->pixelSize;
        // A port's own pixel map: the surface is the map.
        for (auto& [port, state] : D().ports)
            if (reinterpret_cast<Ptr>(state->surface.pixels.data()) == pm->baseAddr) {
                if (inPlace) return &state->surface;
                out = state->surface;
                return &out;
            }
        if (!IsStoredDepth(depth)) return nullptr;
        if (depth <= 8) ReadPixMapTable(pm->pmTable, depth, table);
    }
    // Rows of 32-bit pixels one after another are copied as they lie.
    if (depth == 32 && rowBytes == width * 4 && reinterpret_cast<uintptr_t>(map->baseAddr) % alignof(uint32_t) == 0) {
        if (!CopyPixelsToSurface(out, reinterpret_cast<const uint32_t*>(map->baseAddr), width, height)) return nullptr;
        out.depth = depth;
        return &out;
    }
    if (!ResizeSurface(out, width, height)) return nullptr;
    out.depth = depth;
    for (int32_t y = 0; y < height; ++y)
        UnpackRow(reinterpret_cast<const uint8_t*>(map->baseAddr) + size_t(y) * size_t(rowBytes),
                  depth, width, table.empty() ? nullptr : table.data(), int32_t(table.size()), true,
                  out.Row(y));
    return &out;
}

bool SurfaceOfBitMap(const BitMap* map, Surface& out) { return BitMapSurface(map, out, false) != nullptr; }

} // namespace

bool BitMapPixels(const BitMap* map, Surface& out) {
    return SurfaceOfBitMap(map, out);
}

bool GetPortDrawingState(GrafPtr port, PortDrawingState* state) {
    PortState* s = StateOf(port);
    if (!s) return false;
    state->location = s->penLocation;
    state->size = s->penSize;
    state->mode = s->penMode;
    state->pattern = s->penPattern;
    state->backPattern = s->backPattern;
    state->fore = s->rgbFore;
    state->back = s->rgbBack;
    state->textMode = s->textMode;
    return true;
}

void TbxStdBits(const BitMap* source, const Rect* sourceRect, const Rect* destinationRect,
                int16_t mode, Handle maskRegion) {
    if (sourceRect && destinationRect && IntoPicture() &&
        RecordPictureBits(source, *sourceRect, *destinationRect, mode, maskRegion))
        return;
    PortState* s;
    HDC dc = Prepare(s);
    if (!dc || !source || !sourceRect || !destinationRect) return;
    // The port's own pixels are read in place even when they are also the
    // destination: the transfer reads an overlapping source before it
    // writes over it, copying no more than the source rectangle.
    Surface scratch;
    const Surface* source32 = BitMapSurface(source, scratch, true);
    if (!source32) return;
    const Surface& pixels = *source32;
    GrafPtr port = Current();
    BandList clip = PortClip(port, *s);
    if (maskRegion)
        clip = CombineBands(clip, ToDevice(ReadRegionBands(maskRegion)),
                            RegionOperation::Intersection);
    BlitSource from;
    from.surface = &pixels;
    from.x = sourceRect->left - source->bounds.left;
    from.y = sourceRect->top - source->bounds.top;
    from.width = sourceRect->right - sourceRect->left;
    from.height = sourceRect->bottom - sourceRect->top;
    if (pixels.depth == 1) {
        from.monoToColor = true;
        from.zeroColor = PixelFromColorRef(s->fore); // ink
        from.oneColor = PixelFromColorRef(s->back);
    }
    Surface dithered;
    if (mode == kDitherCopy) {
        if (!DitherToBlackAndWhite(pixels, from.x, from.y, from.width, from.height, dithered)) return;
        from = BlitSource{};
        from.surface = &dithered;
        from.width = dithered.width;
        from.height = dithered.height;
    }
    uint32_t rop;
    switch (mode) {
    case 1:
        rop = kRopSrcAnd;
        break;
    case 2:
        rop = 0x00990066;
        break; // destination xor not source: ink inverts
    case 3:
        rop = kRopMergePaint;
        break;
    case 4:
        rop = kRopNotSrcCopy;
        break;
    case 5:
        rop = 0x00220326;
        break; // destination and not source
    case 6:
        rop = kRopSrcInvert;
        break;
    case 7:
        rop = kRopSrcPaint;
        break;
    case kTransparentMode:
        rop = kRopSrcCopy;
        from.skipColor = true;
        from.skip = PixelFromColorRef(s->back);
        break;
    default:
        rop = kRopSrcCopy;
        break;
    }
    int32_t x = destinationRect->left - port->portRect.left,
            y = destinationRect->top - port->portRect.top;
    Blit(s->surface, x, y, destinationRect->right - destinationRect->left,
         destinationRect->bottom - destinationRect->top, from, rop, nullptr, &clip);
}

void TbxCopyBits(const BitMap* source, const BitMap*, const Rect* sourceRect,
                 const Rect* destinationRect, int16_t mode, Handle maskRegion) {
    if (IsDrawingRecording() && destinationRect) {
        char line[96];
        std::snprintf(line, sizeof line, "CopyBits %d %d %d %d mode %d", destinationRect->top,
                      destinationRect->left, destinationRect->bottom, destinationRect->right, mode);
        std::string text = line;
        if (source && source->baseAddr && sourceRect && !(source->rowBytes & int16_t(0x8000))) {
            // The first row of the source rectangle, as far as it lies in
            // the bit map: a rectangle reaching outside reads nothing there.
            text += " bits ";
            const int32_t top = sourceRect->top - source->bounds.top;
            const int32_t rows = source->bounds.bottom - source->bounds.top;
            const int32_t right = std::min<int32_t>(sourceRect->right - source->bounds.left, source->rowBytes * 8);
            const uint8_t* row = source->baseAddr + int64_t(top) * source->rowBytes;
            char hex[3];
            for (int32_t x = std::max<int32_t>(0, (sourceRect->left - source->bounds.left) / 8);
                 top >= 0 && top < rows && x * 8 < right; ++x) {
                std::snprintf(hex, sizeof hex, "%02X", row[x]);
                text += hex;
            }
        }
        RecordDrawing(text);
    }
    PortState* s = StateOf(Current());
    if (s && s->grafProcs && s->grafProcs->bitsProc)
        s->grafProcs->bitsProc(source, sourceRect, destinationRect, mode, maskRegion);
    else if (s && s->bitsProc)
        s->bitsProc(source, sourceRect, destinationRect, mode, maskRegion);
    else
        TbxStdBits(source, sourceRect, destinationRect, mode, maskRegion);
}

void TbxPackBits(Ptr* source, Ptr* destination, int16_t count) {
    const uint8_t* in = reinterpret_cast<const uint8_t*>(*source);
    uint8_t* out = reinterpret_cast<uint8_t*>(*destination);
    int32_t i = 0;
    while (i < count) {
        // The run from i, eight bytes at a time while all eight repeat
        // in[i] (the first differing byte found from the xor's zero bits).
        const int32_t limit = std::min<int32_t>(128, count - i);
        const uint64_t repeated = 0x0101010101010101ULL * in[i];
        int32_t run = 1;
        while (run + 8 <= limit) {
            uint64_t next;
            std::memcpy(&next, in + i + run, 8);
            if (const uint64_t differ = next ^ repeated) {
                run += (std::endian::native == std::endian::little ? std::countr_zero(differ)
                                                                  : std::countl_zero(differ)) / 8;
                break;
            }
            run += 8;
        }
        while (run < limit && in[i + run] == in[i])
            ++run;
        if (run >= 2) {
            *out++ = uint8_t(1 - run);
            *out++ = in[i];
            i += run;
            continue;
        }
        // A literal group ends before the next run of two or more. Eight
        // bytes at a time are passed over while no two neighbours among
        // them are equal (a zero byte in a word and its neighbour's xor).
        int32_t start = i, length = 0;
        while (i + 8 < count && length + 8 <= 128) {
            uint64_t here, next;
            std::memcpy(&here, in + i, 8);
            std::memcpy(&next, in + i + 1, 8);
            const uint64_t differ = here ^ next;
            if ((differ - 0x0101010101010101ULL) & ~differ & 0x8080808080808080ULL) break;
            i += 8;
            length += 8;
        }
        while (i < count && length < 128 && !(i + 1 < count && in[i + 1] == in[i])) {
            ++i;
            ++length;
        }
        if (length == 0) continue;
        *out++ = uint8_t(length - 1);
        if (length == 128) std::memcpy(out, in + start, 128);
        else std::memcpy(out, in + start, size_t(length));
        out += length;
    }
    *source += count;
    *destination = reinterpret_cast<Ptr>(out);
}

bool UnpackBits(const uint8_t* data, int32_t length, uint8_t* out, int32_t size, int32_t* used) {
    int32_t at = 0, written = 0;
    while (written < size) {
        if (at >= length) return false;
        int8_t n = int8_t(data[at++]);
        if (n == -128) continue;
        if (n < 0) {
            int32_t run = 1 - n;
            if (at >= length || written + run > size) return false;
            std::memset(out + written, data[at++], size_t(run));
            written += run;
        } else {
            int32_t literal = n + 1;
            if (at + literal > length || written + literal > size) return false;
            // The longest group, the common one, copies in a fixed size.
            if (literal == 128) std::memcpy(out + written, data + at, 128);
            else std::memcpy(out + written, data + at, size_t(literal));
            at += literal;
            written += literal;
        }
    }
    if (used) *used = at;
    return true;
}

void TbxGetPenState(PenState* state) {
    PortDrawingState current;
    GetPortDrawingState(Current(), &current);
    state->pnLoc = current.location;
    state->pnSize = current.size;
    state->pnMode = current.mode;
    state->pnPat = current.pattern;
}

void TbxSetPenState(const PenState* state) {
    TbxMoveTo(state->pnLoc.h, state->pnLoc.v);
    TbxPenSize(state->pnSize.h, state->pnSize.v);
    TbxPenMode(state->pnMode);
    TbxPenPat(&state->pnPat);
}

void TbxGetForeColor(RGBColor* color) { TbxGetPortColors(Current(), color, nullptr); }
void TbxGetBackColor(RGBColor* color) { TbxGetPortColors(Current(), nullptr, color); }
