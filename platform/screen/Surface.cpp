/*
 * Allocates and resizes surfaces, and converts pixel rows between 32 bits and the storage depths.
 * ResizeSurface and CopyPixelsToSurface go through TakePixels, which builds the new pixels first
 * and changes the surface only once they exist; ResizeSurfaceKeeping fills a second surface and
 * moves it in. UnpackRow and PackRow work on one row, in buffers the caller has sized, and follow
 * the same rules for grey levels and short colour tables, so a packed index reads back as the
 * colour it was chosen for.
 */
#include "platform/screen/Surface.h"
#include "platform/screen/SurfaceCopy.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

namespace {

bool ValidSize(int32_t width, int32_t height) {
    return width >= 0 && height >= 0 && width <= kMaxSurfaceSide && height <= kMaxSurfaceSide;
}

// The grey levels of a 2- and 4-bit pixel without a table, white first as
// the toolbox's default tables have it.
uint32_t GreyOf(uint32_t index, int16_t depth) {
    // The highest index, which becomes black: at depth 2 it is 3, and indexes 0 to 3 give 255,
    // 170, 85 and 0.
    uint32_t levels = (1u << depth) - 1;
    uint32_t v = 255 - index * 255 / levels;
    return v << 16 | v << 8 | v;
}

// The squared distance is enough, as only the order of distances matters.
uint32_t Distance(uint32_t a, uint32_t b) {
    int32_t dr = int32_t(a >> 16 & 0xFF) - int32_t(b >> 16 & 0xFF);
    int32_t dg = int32_t(a >> 8 & 0xFF) - int32_t(b >> 8 & 0xFF);
    int32_t db = int32_t(a & 0xFF) - int32_t(b & 0xFF);
    return uint32_t(dr * dr + dg * dg + db * db);
}

// Tries every index the depth can hold, also those past the table, which count as black just as
// UnpackRow reads them: with a table of white and red at depth 2, a black pixel gets index 2. On a
// tie the lowest index wins.
uint32_t NearestIndex(uint32_t pixel, int16_t depth, const uint32_t* table, int32_t tableSize) {
    uint32_t count = 1u << depth, best = 0, bestDistance = UINT32_MAX;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t entry = table ? (int32_t(i) < tableSize ? table[i] : 0) : GreyOf(i, depth);
        uint32_t d = Distance(pixel, entry);
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

} // namespace

namespace {

// The surface takes the pixels the filler makes (a vector of width x
// height), all of them dirty; false for a bad size or short memory, the
// surface then unchanged.
template <typename Fill>
bool TakePixels(Surface& surface, int32_t width, int32_t height, Fill fill) {
    if (!ValidSize(width, height)) return false;
    try {
        std::vector<uint32_t> pixels = fill(size_t(width) * size_t(height));
        surface.pixels.swap(pixels);
    } catch (const std::bad_alloc&) {
        return false;
    }
    surface.width = width;
    surface.height = height;
    // MarkDirty only extends a rectangle that is there, so the old one must go first: after
    // shrinking from 100 to 50 pixels wide, a right edge of 100 would otherwise remain. The new
    // size must be set by now, since MarkAllDirty reads it.
    surface.ClearDirty();
    surface.MarkAllDirty();
    return true;
}

} // namespace

bool ResizeSurface(Surface& surface, int32_t width, int32_t height, uint32_t fill) {
    return TakePixels(surface, width, height, [&](size_t count) { return std::vector<uint32_t>(count, fill); });
}

// The rows must follow each other without padding. The copy is complete before the old pixels are
// released, so they may even lie in this surface. The fourth byte is cleared to keep pixels
// 0x00RRGGBB.
bool CopyPixelsToSurface(Surface& surface, const uint32_t* rows, int32_t width, int32_t height) {
    if (!rows) return false;
    return TakePixels(surface, width, height, [&](size_t count) {
        std::vector<uint32_t> pixels;
        pixels.reserve(count);
        for (int32_t y = 0; y < height; ++y) {
            const uint32_t* row = rows + size_t(y) * size_t(width);
            pixels.insert(pixels.end(), row, row + width);
            uint32_t* copied = pixels.data() + size_t(y) * size_t(width);
            for (int32_t x = 0; x < width; ++x) copied[x] &= 0x00FFFFFF;
        }
        return pixels;
    });
}

bool ResizeSurfaceKeeping(Surface& surface, int32_t width, int32_t height, uint32_t fill) {
    Surface grown;
    // A new Surface stands for 32 bits, so the depth has to be carried over by hand.
    grown.depth = surface.depth;
    if (!ResizeSurface(grown, width, height, fill)) return false;
    int32_t w = std::min(width, surface.width), h = std::min(height, surface.height);
    for (int32_t y = 0; y < h; ++y)
        std::copy_n(surface.Row(y), w, grown.Row(y));
    surface = std::move(grown);
    return true;
}

// Rounds up to whole bytes, then to the alignment, which must be above zero: 10 pixels at depth 1
// are 10 bits, so 2 bytes, and 4 when aligned to 4. The sums are 64-bit so that a wide row cannot
// overflow them.
int32_t RowBytesFor(int32_t width, int16_t depth, int32_t align) {
    int64_t bits = int64_t(width) * depth;
    int64_t bytes = (bits + 7) / 8;
    return int32_t((bytes + align - 1) / align * align);
}

// UnpackRow and PackRow do not check the depth themselves: one outside this list falls into their
// default case and is handled as four bytes a pixel.
bool IsStoredDepth(int16_t depth) {
    return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16 || depth == 24 ||
           depth == 32;
}

void UnpackRow(const uint8_t* source, int16_t depth, int32_t width, const uint32_t* table,
               int32_t tableSize, bool inkIsOne, uint32_t* destination) {
    if (depth == 32 && std::endian::native == std::endian::little) {
        // Little-endian bytes b, g, r, x are the host's 0x00RRGGBB.
        for (int32_t x = 0; x < width; ++x) {
            uint32_t pixel;
            std::memcpy(&pixel, source + 4 * x, 4);
            destination[x] = pixel & 0x00FFFFFF;
        }
        return;
    }
    if (depth == 1) {
        // Two colours: eight pixels a byte without asking the depth each time.
        uint32_t colours[2];
        for (uint32_t bit = 0; bit < 2; ++bit)
            colours[bit] = table ? (int32_t(bit) < tableSize ? table[bit] : 0) : (bit != 0) == inkIsOne ? 0 : 0xFFFFFF;
        int32_t x = 0;
        // The top bit of a byte is the leftmost pixel. For a width of 10 this loop does the first
        // byte, and the one after it reads just the top two bits of the second.
        for (; x + 8 <= width; x += 8) {
            const uint32_t byte = source[x >> 3];
            for (int32_t k = 0; k < 8; ++k) destination[x + k] = colours[(byte >> (7 - k)) & 1];
        }
        for (; x < width; ++x) destination[x] = colours[source[x >> 3] >> (7 - (x & 7)) & 1];
        return;
    }
    for (int32_t x = 0; x < width; ++x) {
        uint32_t pixel = 0;
        switch (depth) {
        case 1: {
            uint32_t bit = source[x >> 3] >> (7 - (x & 7)) & 1;
            if (table)
                pixel = int32_t(bit) < tableSize ? table[bit] : 0;
            else
                pixel = (bit != 0) == inkIsOne ? 0 : 0xFFFFFF;
            break;
        }
        case 2:
        case 4:
        case 8: {
            int32_t perByte = 8 / depth;
            // The leftmost pixel sits in the highest bits: at depth 2, pixel 1 has shift 4, so
            // bits 5 and 4.
            uint32_t shift = uint32_t(8 - depth * (x % perByte + 1));
            uint32_t index = uint32_t(source[x / perByte] >> shift) & ((1u << depth) - 1);
            pixel = table ? (int32_t(index) < tableSize ? table[index] : 0) : GreyOf(index, depth);
            break;
        }
        case 16: {
            uint32_t v = uint32_t(source[2 * x]) | uint32_t(source[2 * x + 1]) << 8;
            uint32_t r = v >> 10 & 31, g = v >> 5 & 31, b = v & 31;
            // Repeating the top three bits of each channel below it stretches 0 to 31 over the
            // full 0 to 255: 31 gives 255, where a plain shift would stop at 248.
            pixel = (r << 3 | r >> 2) << 16 | (g << 3 | g >> 2) << 8 | (b << 3 | b >> 2);
            break;
        }
        case 24:
            pixel = uint32_t(source[3 * x]) | uint32_t(source[3 * x + 1]) << 8 |
                    uint32_t(source[3 * x + 2]) << 16;
            break;
        default:
            pixel = (uint32_t(source[4 * x]) | uint32_t(source[4 * x + 1]) << 8 |
                     uint32_t(source[4 * x + 2]) << 16);
            break;
        }
        destination[x] = pixel;
    }
}

namespace {
// 32-bit pixels with their fourth byte cleared, in the widest registers the
// processor has (the rows never overlap).
__attribute__((target_clones("avx512f", "avx2", "default"))) void PackRow32(
    const uint32_t* __restrict source, int32_t width, uint8_t* __restrict destination) {
    for (int32_t x = 0; x < width; ++x) {
        const uint32_t pixel = source[x] & 0x00FFFFFF;
        std::memcpy(destination + 4 * x, &pixel, 4);
    }
}
} // namespace

void PackRow(const uint32_t* source, int32_t width, int16_t depth, const uint32_t* table,
             int32_t tableSize, bool inkIsOne, uint8_t* destination) {
    if (depth == 32 && std::endian::native == std::endian::little) {
        PackRow32(source, width, destination);
        return;
    }
    // Pixels of these depths are put in with OR, so old bits would show through. Bytes added to
    // the row for alignment are not touched here.
    if (depth <= 8) std::fill_n(destination, RowBytesFor(width, depth, 1), uint8_t(0));
    for (int32_t x = 0; x < width; ++x) {
        uint32_t pixel = source[x] & 0xFFFFFF;
        switch (depth) {
        case 1: {
            uint32_t bit;
            // Without a table only pure white counts as white: with `inkIsOne` it gives 0, and
            // even 0xFEFEFE gives 1.
            if (table)
                bit = NearestIndex(pixel, 1, table, tableSize);
            else
                bit = (pixel == 0xFFFFFF) != inkIsOne ? 1 : 0;
            destination[x >> 3] = uint8_t(destination[x >> 3] | bit << (7 - (x & 7)));
            break;
        }
        case 2:
        case 4:
        case 8: {
            int32_t perByte = 8 / depth;
            uint32_t shift = uint32_t(8 - depth * (x % perByte + 1));
            uint32_t index = NearestIndex(pixel, depth, table, tableSize);
            destination[x / perByte] = uint8_t(destination[x / perByte] | index << shift);
            break;
        }
        case 16: {
            // Keeps the top five bits of each channel and drops the rest without rounding. The top
            // bit of the 16 stays 0.
            uint32_t v = (pixel >> 19 & 31) << 10 | (pixel >> 11 & 31) << 5 | (pixel >> 3 & 31);
            destination[2 * x] = uint8_t(v);
            destination[2 * x + 1] = uint8_t(v >> 8);
            break;
        }
        case 24:
            destination[3 * x] = uint8_t(pixel);
            destination[3 * x + 1] = uint8_t(pixel >> 8);
            destination[3 * x + 2] = uint8_t(pixel >> 16);
            break;
        default:
            destination[4 * x] = uint8_t(pixel);
            destination[4 * x + 1] = uint8_t(pixel >> 8);
            destination[4 * x + 2] = uint8_t(pixel >> 16);
            destination[4 * x + 3] = 0;
            break;
        }
    }
}
