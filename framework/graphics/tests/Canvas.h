// A white 32-bit section of w × h pixels under a memory context, for the
// graphics tests to draw into and read back.
#pragma once

#include "platform/win32/Gdi.h"

#include <algorithm>
#include <vector>

struct Canvas {
    Canvas(int w, int h) : width(w), height(h) {
        win32::BITMAPINFO info{};
        info.bmiHeader = {sizeof(win32::BITMAPINFOHEADER), w, -h, 1, 32, win32::BI_RGB, 0, 0, 0, 0, 0};
        void* raw = nullptr;
        bitmap = win32::CreateDIBSection(nullptr, &info, win32::DIB_RGB_COLORS, &raw, nullptr, 0);
        dc = win32::CreateCompatibleDC(nullptr);
        old = win32::SelectObject(dc, bitmap);
        bits = static_cast<uint32_t*>(raw);
        std::fill(bits, bits + w * h, 0xFFFFFFu);
    }
    ~Canvas() {
        win32::SelectObject(dc, old);
        win32::DeleteDC(dc);
        win32::DeleteObject(bitmap);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;
    uint32_t At(int x, int y) const { return bits[y * width + x]; }
    // The box of the non-white pixels: left, top, right, bottom (exclusive).
    std::vector<int> Ink() const {
        std::vector<int> box{width, height, -1, -1};
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if ((bits[y * width + x] & 0xFFFFFF) != 0xFFFFFF) {
                    box[0] = std::min(box[0], x);
                    box[1] = std::min(box[1], y);
                    box[2] = std::max(box[2], x + 1);
                    box[3] = std::max(box[3], y + 1);
                }
        return box;
    }
    int width, height;
    win32::HBITMAP bitmap;
    win32::HDC dc;
    win32::HGDIOBJ old;
    uint32_t* bits;
};
