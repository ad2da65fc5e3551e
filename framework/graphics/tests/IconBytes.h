// 'cicn' data in the host order the resource manager gives, built from a
// pixel function, for the colour icon tests and fuzz campaign.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

// pixel(x, y): a colour table index, or -1 outside the mask. The colour
// table holds entries 0 (white) and the given colours from 1 on; the
// one-bit image is the mask.
inline std::vector<uint8_t> MakeIconBytes(int w, int h, const std::function<int(int, int)>& pixel,
                                          const std::vector<uint32_t>& colors) {
    std::vector<uint8_t> d;
    auto s16 = [&d](int v) {
        int16_t x = int16_t(v);
        uint8_t b[2];
        std::memcpy(b, &x, 2);
        d.insert(d.end(), b, b + 2);
    };
    auto s32 = [&d](uint32_t v) {
        uint8_t b[4];
        std::memcpy(b, &v, 4);
        d.insert(d.end(), b, b + 4);
    };
    int bitRow = ((w + 15) / 16) * 2;
    s32(0);
    s16(0x8000 | w);
    s16(0), s16(0), s16(h), s16(w);
    s16(0), s16(0), s32(0), s32(0x00480000), s32(0x00480000);
    s16(0), s16(8), s16(1), s16(8);
    s32(0), s32(0), s32(0);
    for (int record = 0; record < 2; ++record) {
        s32(0);
        s16(bitRow);
        s16(0), s16(0), s16(h), s16(w);
    }
    s32(0);
    for (int copy = 0; copy < 2; ++copy)
        for (int y = 0; y < h; ++y) {
            std::vector<uint8_t> row(size_t(bitRow), 0);
            for (int x = 0; x < w; ++x)
                if (pixel(x, y) >= 0) row[size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
            d.insert(d.end(), row.begin(), row.end());
        }
    s32(0), s16(0), s16(int(colors.size()));
    s16(0), s16(0xFFFF), s16(0xFFFF), s16(0xFFFF);
    for (size_t i = 0; i < colors.size(); ++i) {
        uint32_t c = colors[i]; // 0x00RRGGBB
        s16(int(i + 1)), s16(int((c >> 16 & 0xFF) * 257)), s16(int((c >> 8 & 0xFF) * 257)),
            s16(int((c & 0xFF) * 257));
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            d.push_back(uint8_t(pixel(x, y) < 0 ? 0 : pixel(x, y)));
    return d;
}
