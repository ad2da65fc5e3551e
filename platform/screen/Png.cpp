#include "platform/screen/Png.h"

#include "platform/screen/Raster.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Text.h"
#include "platform/toolbox/Windows.h"
#include "platform/win32/Gdi.h"

#include <png.h>

#include <cstdio>
#include <vector>

bool SaveSurfacePng(const Surface& surface, const std::string& path) {
    if (surface.width <= 0 || surface.height <= 0) return false;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    std::vector<uint8_t> row(size_t(surface.width) * 3);
    bool ok = false;
    if (png && info && !setjmp(png_jmpbuf(png))) {
        png_init_io(png, file);
        png_set_IHDR(png, info, png_uint_32(surface.width), png_uint_32(surface.height), 8,
                     PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int32_t y = 0; y < surface.height; ++y) {
            const uint32_t* pixels = surface.Row(y);
            for (int32_t x = 0; x < surface.width; ++x) {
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
    ok = std::fclose(file) == 0 && ok;
    return ok;
}

bool LoadSurfacePng(const std::string& path, Surface& surface) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = false;
    Surface read;
    std::vector<uint8_t> row;
    if (png && info && !setjmp(png_jmpbuf(png))) {
        png_init_io(png, file);
        png_read_info(png, info);
        int type = png_get_color_type(png, info), depth = png_get_bit_depth(png, info);
        int32_t width = int32_t(png_get_image_width(png, info)),
                height = int32_t(png_get_image_height(png, info));
        int channels = type == PNG_COLOR_TYPE_RGB ? 3 : type == PNG_COLOR_TYPE_RGBA ? 4 : 0;
        if (depth == 8 && channels && ResizeSurface(read, width, height)) {
            row.resize(size_t(width) * size_t(channels));
            for (int32_t y = 0; y < height; ++y) {
                png_read_row(png, row.data(), nullptr);
                for (int32_t x = 0; x < width; ++x) {
                    const uint8_t* p = &row[size_t(x) * size_t(channels)];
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

bool SavePortPng(GrafPtr port, const std::string& path) {
    Surface* surface = TbxPortSurface(port);
    return surface && SaveSurfacePng(*surface, path);
}

bool SaveDcPng(win32::HDC dc, const std::string& path) {
    Surface* surface = win32::GetDCSurface(dc);
    return surface && SaveSurfacePng(*surface, path);
}

bool ComposeScreen(Surface& screen) {
    Rect bounds = TbxScreenBounds();
    if (!ResizeSurface(screen, bounds.right - bounds.left, bounds.bottom - bounds.top, 0x808080))
        return false;
    DrawMenuBarInto(screen);
    std::vector<WindowPtr> windows;
    for (WindowPtr w = TbxLMGetWindowList(); w; w = TbxGetNextWindow(w))
        if (TbxIsWindowVisible(w)) windows.push_back(w);
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        Rect frame = TbxWindowStructureRect(*it), content = TbxWindowContentRect(*it);
        // The frame: a black line round the structure, a white title bar.
        FillRect(screen, frame.left - 1, frame.top - 1, frame.right + 1, frame.bottom + 1,
                 SolidPaint(0), nullptr);
        FillRect(screen, frame.left, frame.top, frame.right, content.top, SolidPaint(0xFFFFFF),
                 nullptr);
        if (content.top > frame.top) {
            FillRect(screen, frame.left, content.top - 1, frame.right, content.top, SolidPaint(0),
                     nullptr);
            uint8_t title[256];
            TbxGetWTitle(*it, title);
            DrawTitleInto(screen, Rect{frame.top, frame.left, int16_t(content.top - 1), frame.right},
                          title);
        }
        if (Surface* pixels = TbxPortSurface(*it)) {
            BlitSource source;
            source.surface = pixels;
            Blit(screen, content.left, content.top, pixels->width, pixels->height, source,
                 kRopSrcCopy, nullptr, nullptr);
        }
    }
    return true;
}

bool SaveScreenPng(const std::string& path) {
    Surface screen;
    return ComposeScreen(screen) && SaveSurfacePng(screen, path);
}
