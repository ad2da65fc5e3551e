// Offscreen drawing: the one world a window's redraw goes into before one
// copy to the window, its owner process and its modes; the tiled picture and
// the clip-and-port save that drawing code uses with it.
#include "engine/forms/model/FormDrawing.h"
#include "engine/forms/model/PaintedOverBuffers.h"

#include "engine/db/WriteBack.h"
#include "engine/core/Processes.h"
#include "engine/services/platform/SystemInfo.h"
#include "engine/util/Drawing.h"
#include "engine/util/UtilState.h"
#include "platform/screen/Regions.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/DrawnOverWorlds.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/RenewedSurfaces.h"
#include "platform/toolbox/Windows.h"

#include <algorithm>
#include <cstdlib>

OffscreenState gOffscreen;

namespace {

constexpr int32_t kModeOff = -3;
constexpr int32_t kModeKept = -4;
constexpr int32_t kModeKeptOnly = -5;

bool KeepsWorld(int32_t mode) { return mode == kModeKept || mode == kModeKeptOnly; }

int16_t ScreenDepth(GDHandle) { return 32; }

Rect ToGlobal(const Rect& local) {
    Point topLeft{local.top, local.left}, bottomRight{local.bottom, local.right};
    TbxLocalToGlobal(&topLeft);
    TbxLocalToGlobal(&bottomRight);
    return Rect{topLeft.v, topLeft.h, bottomRight.v, bottomRight.h};
}

// A new world, counted; null when it cannot be had. The memory-shortage
// callback's last resort (the emergency reserve) is held off meanwhile: a
// world is optional, and the reserve is not spent on one.
// `erased` is the rectangle the caller erases at once (null: none), whose
// pixels need no clearing first.
GWorldPtr MakeWorld(int16_t depth, const Rect& bounds, const Rect* erased = nullptr) {
    GWorldPtr world = nullptr;
    uint8_t allowed = gUtil.ReserveReleaseAllowed;
    gUtil.ReserveReleaseAllowed = 0;
    OSErr err = TbxNewGWorldDrawnOver(&world, depth, &bounds, erased);
    if (err != 0 && world) {
        TbxDisposeGWorld(world);
        world = nullptr;
    }
    gUtil.ReserveReleaseAllowed = allowed;
    if (world) ++gOffscreen.worldsMade;
    return world;
}

// The world of the last small buffer let go, kept to serve the next Begin
// of a rectangle with the same bounds (each list line scrolled in asks for
// the one its slot had before): made afresh, a world asks the system for
// its memory each time, which cost more than drawing the line into it.
GWorldPtr gSpareWorld = nullptr;

// The most pixels a world kept aside may have.
constexpr int64_t kMostSparePixels = 65536;

void DisposeSpareWorld() {
    if (gSpareWorld) TbxDisposeGWorld(gSpareWorld);
    gSpareWorld = nullptr;
}

// Lets go of a buffer's world: a small one becomes the spare (in place of
// the one before), any other is disposed.
void LetGoOfWorld(GWorldPtr world) {
    if (!world) return;
    const Rect& r = world->portRect;
    const int64_t pixels = int64_t(r.right - r.left) * int64_t(r.bottom - r.top);
    if (pixels <= 0 || pixels > kMostSparePixels) {
        TbxDisposeGWorld(world);
        return;
    }
    DisposeSpareWorld();
    gSpareWorld = world;
    // Let go of before the handle and port tables are, at exit: registered
    // after them, it runs before them.
    static const bool registered = std::atexit(DisposeSpareWorld) == 0;
    (void)registered;
}

// The spare world made over as a new world of the bounds would be (no
// regions of its own, the port record cleared, a new surface white but for
// `drawnOver`), counted as made; null when there is none of those bounds,
// or when a new one would be refused for want of memory.
GWorldPtr TakeSpareWorld(const Rect& bounds, const Rect* drawnOver) {
    GWorldPtr world = gSpareWorld;
    if (!world || !TbxEqualRect(&world->portRect, &bounds)) return nullptr;
    gSpareWorld = nullptr;
    const int32_t width = bounds.right - bounds.left, height = bounds.bottom - bounds.top;
    if (!TbxAllocationAllowed(size_t(width) * size_t(height) * 4 + 1)) {
        TbxDisposeGWorld(world);
        return nullptr;
    }
    if (world->clipRgn) TbxDisposeRgn(world->clipRgn);
    if (world->visRgn) TbxDisposeRgn(world->visRgn);
    const BitMap bits = world->portBits;
    const int16_t version = world->portVersion;
    const PixMapHandle pixMap = world->portPixMap;
    *world = GrafPort{};
    world->portRect = bounds;
    world->portBits = bits;
    world->portVersion = version;
    world->portPixMap = pixMap;
    RenewPortSurface(world, width, height, drawnOver);
    ++gOffscreen.worldsMade;
    return world;
}

void DisposeKeptWorld() {
    OffscreenState& s = gOffscreen;
    if (s.world) TbxDisposeGWorld(s.world);
    s.world = nullptr;
    s.keptBounds = Rect{};
    s.keptDepth = 0;
}

// Copies the window's text settings and colours into the world, so that
// what is drawn there looks as it would in the window.
void TakePortSettings(GWorldPtr world, GrafPtr from) {
    if (!from) return;
    TbxTextFont(from->txFont);
    TbxTextSize(from->txSize);
    TbxTextFace(from->txFace);
    RGBColor fore{}, back{};
    GetPortForeColor(from, &fore);
    GetPortBackColor(from, &back);
    (void)world;
    TbxRGBForeColor(&fore);
    TbxRGBBackColor(&back);
}

// The bounds of a world for the rectangle: only the rectangle is ever
// copied out, so the world starts near its top left instead of at the
// window's (a world for one line is one line high, not the height of the
// window above it). Patterns are laid on the world's own pixel grid: a
// corner at 0 or above moves back to a multiple of 8, which keeps their
// phase that of a world from 0; a rectangle reaching above or left of 0
// starts the world at its own edge, as it always did.
Rect WorldBoundsFor(const Rect& rect) {
    auto down = [](int16_t v) { return int16_t(v >= 0 ? v & ~7 : v); };
    if (rect.bottom <= rect.top || rect.right <= rect.left) return Rect{rect.top, rect.left, rect.top, rect.left};
    return Rect{down(rect.top), down(rect.left), rect.bottom, rect.right};
}

// Makes the world for a Begin of the rectangle in the port and makes it
// current; false (with the saved port current again) when there is none.
// Unless the caller paints the whole rectangle itself, it is erased.
bool MakeOffscreenWorld(const Rect& rect, GrafPtr port, bool erase) {
    OffscreenState& s = gOffscreen;
    TbxGetGWorld(&s.savedPort, &s.savedDevice);
    const bool kept = KeepsWorld(s.activeMode);
    GWorldPtr world = nullptr;
    if (kept) {
        int16_t height = std::max<int16_t>(GetFullScreenHeight(), int16_t(rect.bottom - rect.top));
        int16_t width = std::max<int16_t>(GetFullScreenWidth(), int16_t(rect.right - rect.left));
        const Rect bounds{0, 0, height, width};
        GDHandle device = TbxGetMaxDevice(&bounds);
        int16_t depth = ScreenDepth(device);
        if (s.world && (s.keptBounds.bottom != height || s.keptBounds.right != width || s.keptDepth != depth))
            DisposeKeptWorld();
        if (!s.world && s.activeMode == kModeKept) {
            s.world = MakeWorld(0, bounds, &rect);
            if (s.world) {
                s.keptBounds = bounds;
                s.keptDepth = depth;
            }
        }
        world = s.world;
    } else {
        const Rect bounds = WorldBoundsFor(rect);
        const Rect global = ToGlobal(rect);
        (void)TbxGetMaxDevice(&global);
        world = TakeSpareWorld(bounds, &rect);
        if (!world) world = MakeWorld(0, bounds, &rect);
        s.world = world;
    }
    if (!world) return false;
    if (!TbxLockPixels(TbxGetGWorldPixMap(world))) {
        if (kept)
            DisposeKeptWorld();
        else {
            TbxDisposeGWorld(world);
            s.world = nullptr;
        }
        TbxSetGWorld(s.savedPort, s.savedDevice);
        return false;
    }
    TbxSetGWorld(world, 0);
    if (kept) {
        TbxClipRect(&rect);
        TbxPenNormal();
    } else {
        Rect all = world->portRect;
        TbxClipRect(&all);
    }
    TakePortSettings(world, port);
    if (erase) TbxEraseRect(&rect);
    s.bufferedRect = rect;
    return true;
}

void Begin(const Rect& rect, GrafPtr port, bool erase = true) {
    OffscreenState& s = gOffscreen;
    const int16_t me = GetCurrentProcessNumber();
    if (s.owner != -1 && s.owner != me) return;
    if (s.depth == 0) {
        if (s.activeMode == kModeKept && !KeepsWorld(s.requestedMode)) DisposeKeptWorld();
        s.useCount = 0;
        if (!(s.activeMode == kModeKept && s.requestedMode == kModeKeptOnly)) s.activeMode = s.requestedMode;
    }
    if (s.activeMode == kModeOff) {
        if (s.owner != -1) ++s.depth;
        return;
    }
    ++s.depth;
    s.owner = me;
    if (s.depth > 1 && port != s.bufferedPort && port != s.world) return;
    if (s.useCount > 0) {
        ++s.useCount;
        TbxSetGWorld(s.world, 0);
        return;
    }
    if (MakeOffscreenWorld(rect, port, erase)) {
        s.useCount = 1;
        s.bufferedPort = port;
        return;
    }
    if (--s.depth <= 0) {
        s.depth = 0;
        s.owner = -1;
    }
}

void End(bool copy) {
    OffscreenState& s = gOffscreen;
    if (s.owner == -1 || s.owner != GetCurrentProcessNumber()) return;
    if (--s.depth > 0) return;
    if (s.useCount > 0) {
        if (copy) CopyOffscreenToWindow(&s.bufferedRect, &s.bufferedRect);
        if (!KeepsWorld(s.activeMode)) {
            LetGoOfWorld(s.world);
            s.world = nullptr;
        }
        TbxSetGWorld(s.savedPort, s.savedDevice);
        s.useCount = 0;
    }
    s.depth = 0;
    s.owner = -1;
}

} // namespace

int32_t SetOffscreenMode(int32_t mode) {
    OffscreenState& s = gOffscreen;
    int32_t previous = s.requestedMode;
    s.requestedMode = mode;
    if (s.owner == -1) {
        if (s.activeMode == kModeKept && !KeepsWorld(mode)) {
            DisposeKeptWorld();
            s.activeMode = mode;
        } else if (s.activeMode == kModeKeptOnly) {
            ReleaseOffscreenWorld();
            s.activeMode = mode;
        }
    }
    return previous;
}

void ReleaseOffscreenWorld() {
    DisposeKeptWorld();
    DisposeSpareWorld();
}

void ResetOffscreenDrawing() {
    ReleaseOffscreenWorld();
    gOffscreen = OffscreenState{};
}

void BeginWindowOffscreenDrawing() {
    ProcessRecord* process = CurrentProcessRecord();
    GrafPtr port = nullptr;
    TbxGetPort(&port);
    if (!port) return;
    Rect rect = process ? process->drawingRect : port->portRect;
    Begin(rect, port);
}

void BeginPortOffscreenDrawing(const Rect* rect) {
    GrafPtr port = nullptr;
    TbxGetPort(&port);
    if (!port || !rect) return;
    Begin(*rect, port);
}

void BeginPortOffscreenDrawingPaintedOver(const Rect* rect) {
    GrafPtr port = nullptr;
    TbxGetPort(&port);
    if (!port || !rect) return;
    Begin(*rect, port, false);
}

void EndOffscreenDrawing() { End(true); }

void EndPortOffscreenDrawing() { End(false); }

GWorldPtr GetOffscreenWorld() {
    const OffscreenState& s = gOffscreen;
    if (s.owner != -1 && s.owner == GetCurrentProcessNumber() && s.useCount >= 1) return s.world;
    return nullptr;
}

GrafPtr MapOffscreenToWindowPort(GrafPtr port) {
    const OffscreenState& s = gOffscreen;
    if (port && s.owner != -1 && s.owner == GetCurrentProcessNumber() && s.useCount >= 1 && port == s.world)
        return s.savedPort;
    return port;
}

void CopyOffscreenToWindow(const Rect* source, const Rect* destination) {
    OffscreenState& s = gOffscreen;
    if (!s.world) return;
    TbxSetGWorld(s.savedPort, s.savedDevice);
    static const RGBColor kBlack{0, 0, 0}, kWhite{65535, 65535, 65535};
    TbxRGBForeColor(&kBlack);
    TbxRGBBackColor(&kWhite);
    auto* pixels = reinterpret_cast<const BitMap*>(TbxDeref(TbxGetGWorldPixMap(s.world)));
    GrafPtr target = s.bufferedPort ? s.bufferedPort : s.savedPort;
    if (!pixels || !target) return;
    TbxCopyBits(pixels, &target->portBits, source, destination, kSrcCopy, 0);
}

const BitMap* PortPixels(GrafPtr port) {
    if (port->portVersion < 0 && port->portPixMap) return reinterpret_cast<const BitMap*>(TbxDeref(port->portPixMap));
    return &port->portBits;
}

// --- Clip and port ---

void SaveClipAndPort(ClipAndPort* save) {
    TbxGetPort(&save->current);
    save->port = save->current;
    save->clip = TbxNewRgn();
    if (save->port && save->clip) TbxGetClip(save->clip);
}

void SaveClipAndPort(ClipAndPort* save, const Rect* rect) {
    SaveClipAndPort(save);
    SetClipInSavedPort(save, rect);
}

namespace {

// Runs `change` with the saved port current, the current port put back after.
template <typename Change>
void InSavedPort(const ClipAndPort* save, Change change) {
    if (!save->port) return;
    GrafPtr now = nullptr;
    TbxGetPort(&now);
    if (now != save->port) TbxSetPort(save->port);
    change();
    if (now != save->port) TbxSetPort(now);
}

} // namespace

void SetClipInSavedPort(ClipAndPort* save, const Rect* rect) {
    InSavedPort(save, [&] {
        Handle narrowed = TbxNewRgn();
        if (!narrowed) return;
        // A clip that is one rectangle (the usual case: every record line
        // clips this way) narrows by intersecting rectangles, which gives
        // the same region as combining its bands.
        const Rect bounds = save->clip ? TbxRegionBounds(save->clip) : Rect{};
        if (save->clip && RegionCoversRect(save->clip, bounds)) {
            Rect meet;
            TbxSectRect(rect, &bounds, &meet);
            TbxRectRgn(narrowed, &meet);
        } else {
            TbxRectRgn(narrowed, rect);
            if (save->clip) TbxSectRgn(save->clip, narrowed, narrowed);
        }
        TbxSetClip(narrowed);
        TbxDisposeRgn(narrowed);
    });
}

void RestoreSavedPort(ClipAndPort* save) {
    InSavedPort(save, [&] {
        if (save->clip) TbxSetClip(save->clip);
    });
}

void RestoreClipAndPort(ClipAndPort* save) {
    RestoreSavedPort(save);
    TbxSetPort(save->current);
    if (save->clip) TbxDisposeRgn(save->clip);
    save->clip = 0;
}

// --- Tiled pictures ---

void DrawPictureInObjectRect(Handle picture, const Rect* rect, bool transparent) {
    if (!picture || !rect) return;
    GrafPtr port = nullptr;
    GDHandle device = 0;
    TbxGetGWorld(&port, &device);
    if (!port) return;
    const bool recording = IsRecordingPicture(port);
    Rect area = port->clipRgn ? TbxRegionBounds(port->clipRgn) : port->portRect;
    if (!recording && port->visRgn) {
        Rect visible = TbxRegionBounds(port->visRgn);
        if (!TbxSectRect(&area, &visible, &area)) return;
    }
    Rect target;
    if (!TbxSectRect(&area, rect, &target)) return;
    Rect frame;
    TbxGetPictureFrame(picture, &frame);
    const int16_t w = int16_t(frame.right - frame.left), h = int16_t(frame.bottom - frame.top);
    if (w <= 0 || h <= 0) return;
    ClipAndPort save{};
    SaveClipAndPort(&save, rect);
    // Back to the tile grid that starts at the rectangle's corner.
    target.left = int16_t(rect->left + w * ((target.left - rect->left) / w));
    target.top = int16_t(rect->top + h * ((target.top - rect->top) / h));
    const Rect tileBounds{0, 0, h, w};
    const Rect global = ToGlobal(target);
    (void)TbxGetMaxDevice(&global);
    GWorldPtr tile = MakeWorld(0, tileBounds);
    if (tile && TbxLockPixels(TbxGetGWorldPixMap(tile))) {
        TbxSetGWorld(tile, 0);
        static const RGBColor kBlack{0, 0, 0}, kWhite{65535, 65535, 65535};
        TbxRGBForeColor(&kBlack);
        TbxRGBBackColor(&kWhite);
        TbxEraseRect(&tileBounds);
        DrawPictureSafely(picture, &tileBounds);
        TbxSetGWorld(port, device);
        const int16_t mode = transparent ? kTransparentMode : kSrcCopy;
        auto* tileBits = reinterpret_cast<const BitMap*>(TbxDeref(TbxGetGWorldPixMap(tile)));
        const int16_t width = int16_t(target.right - target.left), height = int16_t(target.bottom - target.top);
        GWorldPtr composed = nullptr;
        if (port != gOffscreen.world && !recording) {
            composed = MakeWorld(0, Rect{0, 0, height, width});
            if (composed && !TbxLockPixels(TbxGetGWorldPixMap(composed))) {
                TbxDisposeGWorld(composed);
                composed = nullptr;
            }
        }
        if (composed) {
            // Composed away from the window and copied at once, so the
            // tiles never show one by one.
            TbxSetGWorld(composed, 0);
            for (int16_t y = 0; y < height; y = int16_t(y + h))
                for (int16_t x = 0; x < width; x = int16_t(x + w)) {
                    const Rect cell{y, x, int16_t(y + h), int16_t(x + w)};
                    TbxCopyBits(tileBits, &composed->portBits, &tileBounds, &cell, kSrcCopy, 0);
                }
            TbxSetGWorld(port, device);
            const Rect whole{0, 0, height, width};
            auto* composedBits = reinterpret_cast<const BitMap*>(TbxDeref(TbxGetGWorldPixMap(composed)));
            TbxCopyBits(composedBits, &port->portBits, &whole, &target, mode, 0);
            TbxDisposeGWorld(composed);
        } else {
            for (int16_t y = target.top; y < target.bottom; y = int16_t(y + h))
                for (int16_t x = target.left; x < target.right; x = int16_t(x + w)) {
                    const Rect cell{y, x, int16_t(y + h), int16_t(x + w)};
                    TbxCopyBits(tileBits, &port->portBits, &tileBounds, &cell, mode, 0);
                }
        }
    }
    if (tile) TbxDisposeGWorld(tile);
    TbxSetGWorld(port, device);
    RestoreClipAndPort(&save);
}

bool IsRecordingPicture(GrafPtr) { return TbxIsRecordingPicture(); }
