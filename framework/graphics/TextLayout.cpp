/*
 * Computes text advances and turned bitmaps from plain numbers and memory, without a device.
 * DeviceAdvances carries its rounding error from one call to the next through the caller's
 * remainder. RotateBitmap sizes its buffer with BitmapRowBytes, then fills it through GetPixel and
 * SetPixel, which hide the depth. Quarter turns are copied index by index, and other angles look
 * up a source pixel for each destination pixel.
 */
#include "framework/graphics/TextLayout.h"

#include <algorithm>
#include <cmath>
#include <cstring>

void DeviceAdvances(const uint16_t* widths, int32_t count, double ratio, float& remainder,
                    int* advances) {
    double c = remainder, s = 0;
    for (int32_t i = 0; i < count; ++i) {
        c += widths[i] / ratio;
        // Rounding the running total instead of each width keeps the error from growing. Widths
        // 10, 10, 10 at ratio 4 and remainder 0 give totals 2.5, 5, 7.5 and advances 3, 2, 3; the
        // remainder is then -0.5.
        int advance = int(c + 0.5 - s);
        advances[i] = advance;
        s += advance;
    }
    remainder = float(c - s);
}

int32_t BitmapRowBytes(int32_t width, int32_t depth, int32_t alignment) {
    // Four bytes a pixel can pass the 32-bit range, so the sum is done in 64 bits and capped on
    // return.
    int64_t bytes;
    switch (depth) {
    case 1: bytes = (int64_t(width) + 7) / 8; break;
    case 2: bytes = (int64_t(width) + 3) / 4; break;
    case 4: bytes = (int64_t(width) + 1) / 2; break;
    case 8: bytes = width; break;
    case 16: bytes = 2 * int64_t(width); break;
    case 24: bytes = 3 * int64_t(width); break;
    case 32: bytes = 4 * int64_t(width); break;
    default: return 0;
    }
    // Ten pixels at depth 1 take 2 bytes, or 4 at alignment 4. Other alignments leave the count as
    // it is.
    if (alignment == 2 || alignment == 4 || alignment == 8 || alignment == 16)
        bytes = (bytes + alignment - 1) / alignment * alignment;
    return int32_t(std::min<int64_t>(bytes, INT32_MAX));
}

namespace {

// Pixels of any listed depth read and written as whole values.
uint32_t GetPixel(const uint8_t* row, int32_t x, int32_t depth) {
    // The leftmost pixel sits in the highest bits: at depth 2, x = 5 is in byte 1, shifted down by
    // 4. Deeper pixels are put together with the first byte highest, as SetPixel stores them.
    switch (depth) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 2: return (row[x >> 2] >> (6 - 2 * (x & 3))) & 3;
    case 4: return (row[x >> 1] >> (x & 1 ? 0 : 4)) & 15;
    case 8: return row[x];
    case 16: return uint32_t(row[2 * x]) << 8 | row[2 * x + 1];
    case 24: return uint32_t(row[3 * x]) << 16 | uint32_t(row[3 * x + 1]) << 8 | row[3 * x + 2];
    default: return uint32_t(row[4 * x]) << 24 | uint32_t(row[4 * x + 1]) << 16 |
                    uint32_t(row[4 * x + 2]) << 8 | row[4 * x + 3];
    }
}

void SetPixel(uint8_t* row, int32_t x, int32_t depth, uint32_t v) {
    switch (depth) {
    case 1: {
        uint8_t bit = uint8_t(0x80 >> (x & 7));
        row[x >> 3] = v ? uint8_t(row[x >> 3] | bit) : uint8_t(row[x >> 3] & ~bit);
        break;
    }
    case 2: {
        int shift = 6 - 2 * (x & 3);
        // Below depth 8 a byte is shared, so the pixel's own bits are cleared and its neighbours
        // kept.
        row[x >> 2] = uint8_t((row[x >> 2] & ~(3 << shift)) | (v & 3) << shift);
        break;
    }
    case 4: {
        int shift = x & 1 ? 0 : 4;
        row[x >> 1] = uint8_t((row[x >> 1] & ~(15 << shift)) | (v & 15) << shift);
        break;
    }
    case 8: row[x] = uint8_t(v); break;
    case 16: row[2 * x] = uint8_t(v >> 8); row[2 * x + 1] = uint8_t(v); break;
    case 24:
        row[3 * x] = uint8_t(v >> 16);
        row[3 * x + 1] = uint8_t(v >> 8);
        row[3 * x + 2] = uint8_t(v);
        break;
    default:
        row[4 * x] = uint8_t(v >> 24);
        row[4 * x + 1] = uint8_t(v >> 16);
        row[4 * x + 2] = uint8_t(v >> 8);
        row[4 * x + 3] = uint8_t(v);
        break;
    }
}

// Halves go away from zero, 2.5 to 3 and -2.5 to -3, so mirrored corners round alike.
int32_t RoundAway(double v) {
    return int32_t(v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5));
}

} // namespace

std::vector<uint8_t> RotateBitmap(double angle, const uint8_t* bits, int32_t rowBytes, int32_t left,
                                  int32_t top, int32_t width, int32_t height, int32_t* offsetX,
                                  int32_t* offsetY, int32_t* outWidth, int32_t* outHeight,
                                  int32_t depth, int32_t rowAlignment, uint8_t fill,
                                  bool* transposed) {
    *offsetX = *offsetY = *outWidth = *outHeight = 0;
    if (transposed) *transposed = false;
    // A row size of 0 for one pixel marks a depth that is not listed. The source row must hold the
    // full width, since pixels are read from it unchecked later.
    if (BitmapRowBytes(1, depth, 1) == 0 || width < 1 || height < 1 || !bits ||
        rowBytes < BitmapRowBytes(width, depth, 1) || width > 32767 || height > 32767)
        return {};
    while (angle > 360) angle -= 360;
    while (angle < 0) angle += 360;
    double radians = angle * 0.017453292519943295, c = std::cos(radians), s = std::sin(radians);
    int32_t minX = INT32_MAX, minY = INT32_MAX, maxX = INT32_MIN, maxY = INT32_MIN;
    for (int32_t corner = 0; corner < 4; ++corner) {
        double x = left + (corner & 1 ? width : 0), y = top + (corner & 2 ? height : 0);
        // With y growing downwards this turns counter-clockwise: at 90 degrees (10, 0) goes to (0,
        // -10), which is up.
        int32_t rx = RoundAway(x * c + y * s), ry = RoundAway(-x * s + y * c);
        minX = std::min(minX, rx);
        maxX = std::max(maxX, rx);
        minY = std::min(minY, ry);
        maxY = std::max(maxY, ry);
    }
    int32_t w = maxX - minX, h = maxY - minY;
    // Stays 0 for all other angles, 0 and 360 included, which take the general path.
    int32_t quarter = 0;
    for (int32_t q : {90, 180, 270})
        if (angle > q - 0.01 && angle < q + 0.01) quarter = q;
    if (quarter == 90 || quarter == 270) {
        // Rounded corners could make the box a pixel off near a quarter turn. Exact sides keep the
        // indices of the transposing loop inside the source.
        w = height;
        h = width;
    } else if (quarter == 180) {
        w = width;
        h = height;
    }
    int32_t outRow = BitmapRowBytes(w, depth, rowAlignment);
    // The product is taken in 64 bits and held to 2^28 bytes. The outputs are still 0 at this
    // point, so a refusal reports an empty box.
    if (w < 1 || h < 1 || int64_t(outRow) * h > (int64_t(1) << 28)) return {};
    std::vector<uint8_t> out(size_t(outRow) * size_t(h), depth == 1 ? 0xFF : fill);
    *offsetX = minX;
    *offsetY = minY;
    *outWidth = w;
    *outHeight = h;
    auto source = [&](int32_t x, int32_t y) { return GetPixel(bits + int64_t(y) * rowBytes, x, depth); };
    auto put = [&](int32_t x, int32_t y, uint32_t v) {
        if (depth == 1 && v) return; // only ink (0 bits) is carried over
        SetPixel(out.data() + int64_t(y) * outRow, x, depth, v);
    };
    if (quarter) {
        if (transposed) *transposed = true;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                int32_t sx, sy;
                if (quarter == 90) {
                    // The source's right column becomes the top row: with width 5, row 0 reads
                    // column 4.
                    sx = width - 1 - y;
                    sy = x;
                } else if (quarter == 180) {
                    sx = width - 1 - x;
                    sy = height - 1 - y;
                } else {
                    sx = y;
                    sy = height - 1 - x;
                }
                put(x, y, source(sx, sy));
            }
        return out;
    }
    // Every destination pixel's centre turned back onto the source.
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            // Half a pixel is added to turn about the centre and taken off again to get an index.
            // At angle 0 this gives back x and y exactly.
            double dx = minX + x + 0.5, dy = minY + y + 0.5;
            int32_t sx = RoundAway(dx * c - dy * s - 0.5) - left;
            int32_t sy = RoundAway(dx * s + dy * c - 0.5) - top;
            // Destination pixels that fall outside the source keep the starting fill.
            if (sx >= 0 && sy >= 0 && sx < width && sy < height) put(x, y, source(sx, sy));
        }
    return out;
}
