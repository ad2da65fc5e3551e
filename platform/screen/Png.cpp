/*
 * Writes surfaces to PNG files and reads them back through libpng, and paints the picture of the
 * whole screen out of the window layer's state. The saving calls end in SaveSurfacePng, which
 * turns each surface row into RGB bytes. A screen picture is built by painting layers over one
 * another, the later ones covering or inverting the earlier, with each layer held to the area
 * asked for. The menu set by SetTrackedMenuImage is kept between calls and read again by each
 * composition, so its image must stay alive until it is replaced or cleared.
 */
#include "platform/screen/Png.h"

#include "platform/screen/Raster.h"
#include "platform/screen/ScreenDamage.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Text.h"
#include "platform/toolbox/Windows.h"
#include "platform/win32/Gdi.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <vector>

bool SaveSurfacePng(const Surface& surface, const std::string& path) {
    if (surface.width <= 0 || surface.height <= 0) return false;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // Built before setjmp, so an error jump out of libpng lands where the vector still exists and
    // is freed normally; a jump must not skip a destructor.
    std::vector<uint8_t> row(size_t(surface.width) * 3);
    bool ok = false;
    // A libpng error comes back here with a nonzero value, which skips the block. `ok` is set only
    // after the last libpng call, so it is still false then and the clean-up below serves both
    // outcomes.
    if (png && info && !setjmp(png_jmpbuf(png))) {
        png_init_io(png, file);
        png_set_IHDR(png, info, png_uint_32(surface.width), png_uint_32(surface.height), 8,
                     PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int32_t y = 0; y < surface.height; ++y) {
            const uint32_t* pixels = surface.Row(y);
            for (int32_t x = 0; x < surface.width; ++x) {
                // A pixel is 0xRRGGBB and its top byte is dropped: 0x336699 is stored as 33, 66,
                // 99.
                row[size_t(x) * 3] = uint8_t(pixels[x] >> 16);
                row[size_t(x) * 3 + 1] = uint8_t(pixels[x] >> 8);
                row[size_t(x) * 3 + 2] = uint8_t(pixels[x]);
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
        ok = true;
    }
    png_destroy_write_struct(&png, &info);
    // The close comes first in the expression so that it happens even after a failure. It also
    // flushes the last bytes, so a full disk can still turn the result false; a partial file is
    // left in place.
    ok = std::fclose(file) == 0 && ok;
    return ok;
}

namespace {

// A file that cannot be read (cut short while another process still writes
// it, say) is a false result for the caller, not a line on standard error.
void SurfacePngReadError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void SurfacePngReadWarning(png_structp, png_const_charp) {}

} // namespace

bool LoadSurfacePng(const std::string& path, Surface& surface) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, SurfacePngReadError, SurfacePngReadWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = false;
    // Decoding goes into a local surface, moved to the caller's only on success, so a file that
    // breaks off halfway leaves the caller's pixels as they were.
    Surface read;
    std::vector<uint8_t> row;
    if (png && info && !setjmp(png_jmpbuf(png))) {
        png_init_io(png, file);
        png_read_info(png, info);
        int type = png_get_color_type(png, info), depth = png_get_bit_depth(png, info);
        int32_t width = int32_t(png_get_image_width(png, info)),
                height = int32_t(png_get_image_height(png, info));
        // Zero channels marks the colour types that are refused, such as palette and grey; no
        // conversion is asked of libpng.
        int channels = type == PNG_COLOR_TYPE_RGB ? 3 : type == PNG_COLOR_TYPE_RGBA ? 4 : 0;
        if (depth == 8 && channels && ResizeSurface(read, width, height)) {
            row.resize(size_t(width) * size_t(channels));
            for (int32_t y = 0; y < height; ++y) {
                png_read_row(png, row.data(), nullptr);
                for (int32_t x = 0; x < width; ++x) {
                    const uint8_t* p = &row[size_t(x) * size_t(channels)];
                    // With four channels the alpha byte is stepped over, not blended.
                    read.Row(y)[x] = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
                }
            }
            ok = true;
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    if (ok) surface = std::move(read);
    return ok;
}

// A port without a surface gives false before any file is created.
bool SavePortPng(GrafPtr port, const std::string& path) {
    Surface* surface = TbxPortSurface(port);
    return surface && SaveSurfacePng(*surface, path);
}

bool SaveDcPng(win32::HDC dc, const std::string& path) {
    Surface* surface = win32::GetDCSurface(dc);
    return surface && SaveSurfacePng(*surface, path);
}

namespace {

struct TrackedMenu {
    const Surface* image = nullptr;
    Point topLeft{0, 0};
} gTrackedMenu;

// Rect runs top, left, bottom, right: a picture 80 wide and 150 high at v 20, h 100 gives {20,
// 100, 170, 180}.
Rect TrackedMenuBox() {
    if (!gTrackedMenu.image) return Rect{0, 0, 0, 0};
    const Point& p = gTrackedMenu.topLeft;
    return Rect{p.v, p.h, int16_t(p.v + gTrackedMenu.image->height), int16_t(p.h + gTrackedMenu.image->width)};
}

void BlitWhole(Surface& screen, const Surface& pixels, int32_t left, int32_t top, const BandList* clip) {
    BlitSource source;
    source.surface = &pixels;
    Blit(screen, left, top, pixels.width, pixels.height, source, kRopSrcCopy, nullptr, clip);
}

} // namespace

// The box is damaged on both sides of the change because TrackedMenuBox reads the current state:
// the first call covers the old place, the second the new one.
void SetTrackedMenuImage(const Surface* image, Point topLeft) {
    DamageScreen(TrackedMenuBox());
    gTrackedMenu.image = image;
    gTrackedMenu.topLeft = topLeft;
    DamageScreen(TrackedMenuBox());
}

void ComposeScreenArea(Surface& screen, const Rect& area) {
    const int32_t left = std::max<int32_t>(area.left, 0), top = std::max<int32_t>(area.top, 0);
    const int32_t right = std::min<int32_t>(area.right, screen.width), bottom = std::min<int32_t>(area.bottom, screen.height);
    if (left >= right || top >= bottom) return;
    const BandList clip = RectBands32(left, top, right, bottom);
    // Starting from plain grey lets an area be composed again and again; otherwise the
    // exclusive-or step below would undo its own marks on the next pass.
    FillRect(screen, left, top, right, bottom, SolidPaint(0x808080), nullptr);
    if (top < kMenuBarHeight) {
        // The bar is drawn whole on a strip of its own and copied in.
        static Surface bar;
        // The strip is kept between calls and resized only when the screen's width changes.
        if (bar.width != screen.width || bar.height != kMenuBarHeight) ResizeSurface(bar, screen.width, kMenuBarHeight);
        DrawMenuBarInto(bar);
        BlitWhole(screen, bar, 0, 0, &clip);
    }
    std::vector<WindowPtr> windows;
    for (WindowPtr w = TbxLMGetWindowList(); w; w = TbxGetNextWindow(w))
        if (TbxIsWindowVisible(w)) windows.push_back(w);
    // The list is walked from its end so that windows nearer its head are painted later and cover
    // the others.
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        Rect frame = TbxWindowStructureRect(*it), content = TbxWindowContentRect(*it);
        // The widening by one accounts for the outline drawn outside the structure. With
        // frame.right at 200 the line fills column 200, so an area starting at 200 still needs
        // this window and one starting at 201 does not.
        if (frame.left - 1 >= right || frame.right + 1 <= left || frame.top - 1 >= bottom || frame.bottom + 1 <= top)
            continue;
        // The frame: a black line round the structure, a white title bar.
        FillRect(screen, frame.left - 1, frame.top - 1, frame.right + 1, frame.bottom + 1, SolidPaint(0), &clip);
        // White covers the bar only, leaving the black ring around it; the content stays black
        // until the port's pixels are copied in.
        FillRect(screen, frame.left, frame.top, frame.right, content.top, SolidPaint(0xFFFFFF), &clip);
        if (content.top > frame.top) {
            FillRect(screen, frame.left, content.top - 1, frame.right, content.top, SolidPaint(0), &clip);
            uint8_t title[256];
            TbxGetWTitle(*it, title);
            // This box only tests whether the area touches the title; drawing uses the whole bar,
            // so the text does not shift with the area.
            Rect box{std::max<int16_t>(frame.top, int16_t(top)), std::max<int16_t>(frame.left, int16_t(left)),
                     std::min<int16_t>(int16_t(content.top - 1), int16_t(bottom)), std::min<int16_t>(frame.right, int16_t(right))};
            if (box.left < box.right && box.top < box.bottom) {
                // The title is centred in the whole bar, cut to the area.
                Surface strip;
                Rect whole{frame.top, frame.left, int16_t(content.top - 1), frame.right};
                if (ResizeSurface(strip, whole.right - whole.left, whole.bottom - whole.top)) {
                    DrawTitleInto(strip, Rect{0, 0, int16_t(strip.height), int16_t(strip.width)}, title);
                    BlitWhole(screen, strip, whole.left, whole.top, &clip);
                }
            }
        }
        if (Surface* pixels = TbxPortSurface(*it)) BlitWhole(screen, *pixels, content.left, content.top, &clip);
    }
    // What trackers drew on the screen port in exclusive-or over its white.
    if (Surface* desk = TbxPortSurface(TbxScreenPort())) {
        // The screen port may be smaller than the composed surface, so its own size bounds the
        // loop too.
        const int32_t r = std::min(right, desk->width), b = std::min(bottom, desk->height);
        for (int32_t y = top; y < b; ++y) {
            const uint32_t* from = desk->Row(y);
            uint32_t* to = screen.Row(y);
            // White changes nothing, and black inverts what lies beneath: over grey 0x808080 it
            // gives 0x7F7F7F.
            for (int32_t x = left; x < r; ++x)
                if (from[x] != 0xFFFFFF) to[x] ^= (from[x] ^ 0xFFFFFF) & 0xFFFFFF;
        }
    }
    // Painted after the exclusive-or step, so tracking marks never invert the menu.
    if (gTrackedMenu.image) {
        BlitWhole(screen, *gTrackedMenu.image, gTrackedMenu.topLeft.h, gTrackedMenu.topLeft.v, &clip);
    }
}

bool ComposeScreen(Surface& screen) {
    Rect bounds = TbxScreenBounds();
    if (!ResizeSurface(screen, bounds.right - bounds.left, bounds.bottom - bounds.top, 0x808080))
        return false;
    ComposeScreenArea(screen, Rect{0, 0, int16_t(screen.height), int16_t(screen.width)});
    return true;
}

// If composing fails, no file is opened, and one already at the path is kept.
bool SaveScreenPng(const std::string& path) {
    Surface screen;
    return ComposeScreen(screen) && SaveSurfacePng(screen, path);
}
