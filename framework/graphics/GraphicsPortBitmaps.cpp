// GraphicsPort's converters from the toolbox's bit maps and pixel maps to
// GDI bitmaps (colour icons are stored in those forms).
#include "framework/graphics/GraphicsPort.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"

#include <cstring>
#include <vector>

using namespace win32;

// Returns a bitmap the caller owns, or null for an empty box, no pixels or source rows too short
// for the width. Rows stay in top to bottom order and only the bits' polarity changes.
HBITMAP GraphicsPort::BuildMonoBitmap(const BitMap& record) {
    int32_t width = record.bounds.right - record.bounds.left;
    int32_t height = record.bounds.bottom - record.bounds.top;
    if (width <= 0 || height <= 0 || !record.baseAddr) return nullptr;
    // The top bit of rowBytes is not part of the length, so it is masked off before the value
    // steps through the source.
    int32_t stride = record.rowBytes & 0x7FFF;
    // GDI wants monochrome rows padded to whole words: 17 pixels need 3 bytes and get 4, 8 pixels
    // need 1 and get 2. The source keeps its own stride, so the two rows are indexed separately.
    int32_t rowBytes = ((width + 7) / 8 + 1) & ~1;
    if (stride < (width + 7) / 8) return nullptr;
    // The toolbox's 1 is black, the GDI's 0: every byte inverted.
    std::vector<uint8_t> rows(size_t(rowBytes) * size_t(height), 0xFF);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < (width + 7) / 8; ++x)
            rows[size_t(y) * size_t(rowBytes) + size_t(x)] =
                uint8_t(~record.baseAddr[size_t(y) * size_t(stride) + size_t(x)]);
    BITMAP description{0, width, height, rowBytes, 1, 1, rows.data()};
    return CreateBitmapIndirect(&description);
}

namespace {

// Unpacks one PackBits run list into `out` (exactly its size); false when
// the data runs short or overflows the row.
bool UnpackRow(const uint8_t*& in, const uint8_t* end, uint8_t* out, size_t size) {
    // A flag of 0 to 127 copies the next flag + 1 bytes, -1 to -127 repeats the next byte 1 - flag
    // times (-2 gives 3 copies), and -128 is skipped. `in` is the caller's pointer, left at the
    // start of the next row.
    size_t done = 0;
    while (done < size) {
        if (in >= end) return false;
        int8_t flag = int8_t(*in++);
        if (flag >= 0) {
            size_t n = size_t(flag) + 1;
            if (done + n > size || size_t(end - in) < n) return false;
            std::memcpy(out + done, in, n);
            in += n;
            done += n;
        } else if (flag != -128) {
            size_t n = size_t(1 - flag);
            if (done + n > size || in >= end) return false;
            std::memset(out + done, *in++, n);
            done += n;
        }
    }
    return true;
}

// Reads the high byte first, whatever the machine's byte order: bytes 0x7C, 0x00 give 0x7C00.
uint16_t Word(const uint8_t* p) {
    return uint16_t(p[0] << 8 | p[1]);
}

} // namespace

HBITMAP GraphicsPort::BuildDibFromPixMap(const PixMap& map) {
    int32_t width = map.bounds.right - map.bounds.left;
    int32_t height = map.bounds.bottom - map.bounds.top;
    if (width <= 0 || height <= 0 || !map.baseAddr) return nullptr;
    bool direct = map.pixelType == 16;
    if (!direct && map.cmpCount != 1) return nullptr;
    int32_t depth = direct ? 24 : 8;
    // Held as 32-bit words so that the header and its 256 colours are aligned for the cast below.
    std::vector<uint32_t> info((sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD)) / 4, 0);
    auto* header = reinterpret_cast<BITMAPINFO*>(info.data());
    // The positive height makes the DIB bottom-up, which is why the row loop fills it from the
    // last row backwards.
    header->bmiHeader = {
        sizeof(BITMAPINFOHEADER), width, height, 1, WORD(depth), BI_RGB, 0, 2800, 2800,
        direct ? 0u : 256u,       0};
    if (!direct) {
        // Entry 0 white; each colour of the map's table at its value.
        header->bmiColors[0] = RGBQUAD{255, 255, 255, 0};
        if (map.pmTable && TbxGetHandleSize(map.pmTable) >= 8) {
            const uint8_t* table = TbxDeref(map.pmTable);
            int16_t last;
            std::memcpy(&last, table + 6, 2);
            // The table stores its last index, so -1 means no entries. The handle's size also caps
            // the count: 8 bytes of header, then 8 per entry.
            int32_t count = std::min<int32_t>(last + 1, (TbxGetHandleSize(map.pmTable) - 8) / 8);
            for (int32_t i = 0; i < count; ++i) {
                // An entry: its pixel value, then red, green and blue.
                uint16_t entry[4];
                std::memcpy(entry, table + 8 + 8 * i, 8);
                // A larger value would write past the 256 colours.
                if (entry[0] > 255) continue;
                header->bmiColors[entry[0]] =
                    RGBQUAD{uint8_t(entry[3] >> 8), uint8_t(entry[2] >> 8), uint8_t(entry[1] >> 8), 0};
            }
        }
    }
    int32_t rowBytes = map.rowBytes & 0x3FFF;
    // Rows under 8 bytes are taken as unpacked whatever packType says. A packType of 0 picks the
    // form from the pixel size.
    int32_t mode = rowBytes < 8          ? 1
                   : map.packType != 0   ? map.packType
                   : !direct             ? 1
                   : map.pixelSize == 16 ? 3
                                         : 4;
    int32_t dibStride = RowBytesFor(width, int16_t(depth), 4);
    std::vector<uint8_t> dib(size_t(dibStride) * size_t(height), 0);
    // Sized for both a raw copy of rowBytes and the widest unpacked row, 4 bytes a pixel.
    std::vector<uint8_t> row(size_t(std::max(rowBytes, width * 4)), 0);
    const uint8_t* in = reinterpret_cast<const uint8_t*>(map.baseAddr);
    // Packed rows carry no length of their own here: their data ends where
    // the unpacked rows would.
    const uint8_t* end = in + size_t(rowBytes) * size_t(height);
    int32_t bits = direct ? map.pixelSize : map.cmpSize;
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* out = dib.data() + size_t(height - 1 - y) * size_t(dibStride);
        // Here `in` stays at the first row and y gives the offset; the unpacking branches move
        // `in` itself instead.
        if (mode == 1 || mode == 2 || !direct) {
            std::memcpy(row.data(), in + size_t(y) * size_t(rowBytes), size_t(rowBytes));
        } else if (mode == 3) {
            // 16-bit pixels packed as runs of words: unpacked by bytes.
            if (!UnpackRow(in, end, row.data(), size_t(width) * 2)) return nullptr;
        } else {
            // Components packed plane by plane: red, green and blue rows.
            int32_t planes = map.cmpCount == 4 ? 4 : 3;
            std::vector<uint8_t> packed(size_t(width) * size_t(planes));
            if (!UnpackRow(in, end, packed.data(), packed.size())) return nullptr;
            // With four planes the first is passed over: at width 10, red starts at byte 10, green
            // at 20 and blue at 30.
            int32_t skip = planes - 3;
            for (int32_t x = 0; x < width; ++x) {
                out[3 * x + 2] = packed[size_t(skip) * size_t(width) + size_t(x)];
                out[3 * x + 1] = packed[size_t(skip + 1) * size_t(width) + size_t(x)];
                out[3 * x] = packed[size_t(skip + 2) * size_t(width) + size_t(x)];
            }
            // The output row is already complete, and `row` holds nothing for the pixel loop.
            continue;
        }
        for (int32_t x = 0; x < width; ++x) {
            if (!direct) {
                int32_t bit = x * bits;
                if (bits != 1 && bits != 2 && bits != 4 && bits != 8) return nullptr;
                if (bit / 8 >= rowBytes) break;
                uint8_t byte = row[size_t(bit / 8)];
                // Leftmost pixels sit in the high bits. At 4 bits, x = 2 is bit 8, so byte 1
                // shifted by 4; x = 3 is bit 12, the same byte shifted by 0.
                out[x] = uint8_t(byte >> (8 - bits - bit % 8) & ((1 << bits) - 1));
            } else if (bits == 16) {
                if (2 * x + 1 >= int32_t(row.size())) break;
                uint16_t v = Word(&row[size_t(2 * x)]);
                // Repeats the top bits in the low ones so the full range is reached: 31 becomes
                // 255 and 16 becomes 132.
                auto five = [](uint16_t c) { return uint8_t((c & 31) << 3 | (c & 31) >> 2); };
                out[3 * x + 2] = five(uint16_t(v >> 10));
                out[3 * x + 1] = five(uint16_t(v >> 5));
                out[3 * x] = five(v);
            } else {
                // 32-bit pixels: unused, red, green, blue bytes.
                if (4 * x + 3 >= int32_t(row.size())) break;
                out[3 * x + 2] = row[size_t(4 * x + 1)];
                out[3 * x + 1] = row[size_t(4 * x + 2)];
                out[3 * x] = row[size_t(4 * x + 3)];
            }
        }
    }
    // The pixels are copied into the new bitmap, so the local buffers may go; the caller owns the
    // result.
    return CreateDIBitmap(hdc, &header->bmiHeader, CBM_INIT, dib.data(), header, DIB_RGB_COLORS);
}
