/*
 * Turns PNG, JPEG, BMP and GIF data held in memory into 0x00RRGGBB pixels, and such pixels back
 * into PNG or JPEG. DecodeImage picks a decoder by the data's first bytes, and each decoder tests
 * the signature again, so it also works when called directly. Sizes must pass SizeAllowed before
 * memory for pixels is taken. A result reaches the caller's output only once the whole conversion
 * has succeeded, so a false return leaves that output as it was. libpng and libjpeg report failure
 * by jumping back to a setjmp in the function that called them, while the BMP and GIF readers
 * parse the bytes themselves and return false.
 */
#include "platform/quicktime/ImageCodecs.h"

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on
#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>

namespace {

// Takes 64-bit sides so that unsigned 32-bit sizes from a file keep their value and the product of
// the sides, tested last, can't overflow.
bool SizeAllowed(int64_t width, int64_t height) {
    return width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide &&
           width * height <= kMaxImagePixels;
}

bool StartsWith(const uint8_t* data, size_t size, const char* magic, size_t n) {
    return size >= n && std::memcmp(data, magic, n) == 0;
}

// Packs to 0x00RRGGBB, the order the encoders unpack with shifts of 16, 8 and 0: 255, 128, 0 gives
// 0xFF8000.
uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return (r & 0xFF) << 16 | (g & 0xFF) << 8 | (b & 0xFF); }

// Gives an unsigned value, so a signed field needs a cast at the call. The bytes 34 12 read as
// 0x1234.
uint32_t Le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t Le32(const uint8_t* p) { return Le16(p) | Le16(p + 2) << 16; }

// --- PNG ---------------------------------------------------------------------

struct PngSource {
    const uint8_t* data;
    size_t size;
    // Bytes already handed to libpng. It is at most size, which keeps size - at from wrapping.
    size_t at;
};

void ReadPngBytes(png_structp png, png_bytep out, png_size_t n) {
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    // png_error doesn't return: it ends in PngErrorJump, so the copy below runs only when all n
    // bytes are there.
    if (n > source->size - source->at) png_error(png, "the data ends early");
    std::memcpy(out, source->data + source->at, n);
    source->at += n;
}

void WritePngBytes(png_structp png, png_bytep data, png_size_t n) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}

// Must be passed even though it does nothing: given a null flush function, libpng may fall back on
// its own, which treats the io pointer as a FILE, and here that pointer is a vector.
void FlushPng(png_structp) {}

// Warnings of damaged but readable files are not ours to print.
void QuietPngWarning(png_structp, png_const_charp) {}
// libpng requires an error handler that doesn't return. This one lands in the setjmp of DecodePng
// or EncodePng, whichever made the png struct.
void PngErrorJump(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// --- JPEG --------------------------------------------------------------------

struct JpegError {
    // Has to stay the first member: libjpeg knows only the address of manager, and JpegErrorJump
    // casts that address back to the whole JpegError.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// Replaces libjpeg's default error_exit, which would end the process.
void JpegErrorJump(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }
// Warnings come this way too, and they don't go through error_exit, so a JPEG with damage the
// library can get past still decodes, silently.
void QuietJpegMessage(j_common_ptr) {}

} // namespace

ImageFormat SniffImageFormat(const uint8_t* data, size_t size) {
    if (StartsWith(data, size, "\x89PNG\r\n\x1A\n", 8)) return ImageFormat::Png;
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return ImageFormat::Jpeg;
    if (StartsWith(data, size, "BM", 2)) return ImageFormat::Bmp;
    if (StartsWith(data, size, "GIF87a", 6) || StartsWith(data, size, "GIF89a", 6)) return ImageFormat::Gif;
    return ImageFormat::Unknown;
}

bool DecodeImage(const uint8_t* data, size_t size, DecodedImage* image) {
    switch (SniffImageFormat(data, size)) {
    case ImageFormat::Png: return DecodePng(data, size, image);
    case ImageFormat::Jpeg: return DecodeJpeg(data, size, image);
    case ImageFormat::Bmp: return DecodeBmp(data, size, image);
    case ImageFormat::Gif: return DecodeGif(data, size, image);
    // An unknown signature fails here, before any decoder is tried.
    default: return false;
    }
}

bool DecodePng(const uint8_t* data, size_t size, DecodedImage* image) {
    if (SniffImageFormat(data, size) != ImageFormat::Png) return false;
    PngSource source{data, size, 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngErrorJump, QuietPngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // Whatever libpng's jump may pass over is made before it.
    DecodedImage read;
    std::vector<uint8_t> rgb;
    // Set after setjmp and read after a possible jump; without volatile its value would then be
    // indeterminate.
    volatile bool ok = false;
    // setjmp gives 0 on the first pass and 1 when PngErrorJump comes back, so an error skips the
    // whole block and goes on to the clean-up with ok still false.
    if (png && info && !setjmp(png_jmpbuf(png))) {
        png_set_read_fn(png, &source, ReadPngBytes);
        png_read_info(png, info);
        int32_t width = int32_t(png_get_image_width(png, info)), height = int32_t(png_get_image_height(png, info));
        if (SizeAllowed(width, height)) {
            // Every kind of PNG becomes 8-bit RGB; alpha is dropped.
            png_set_expand(png);
            // With expand above turning palettes and low-depth greys into 8-bit samples, and
            // transparency into alpha, these calls bring the rest to three bytes a pixel. They
            // must come before png_read_update_info, which works out the row size from them.
            png_set_strip_16(png);
            png_set_strip_alpha(png);
            png_set_gray_to_rgb(png);
            // Gives 7 for an interlaced file and 1 otherwise. Each pass fills in more of the same
            // rows, which is why rgb holds the whole picture and is packed only after the last
            // pass.
            int passes = png_set_interlace_handling(png);
            png_read_update_info(png, info);
            // The rows below are laid out at width * 3 bytes; any other row size would make
            // png_read_row write outside its row.
            if (png_get_rowbytes(png, info) == size_t(width) * 3) {
                rgb.resize(size_t(width) * 3 * size_t(height));
                for (int pass = 0; pass < passes; ++pass)
                    for (int32_t y = 0; y < height; ++y)
                        png_read_row(png, rgb.data() + size_t(y) * size_t(width) * 3, nullptr);
                read.width = width, read.height = height;
                read.pixels.resize(size_t(width) * size_t(height));
                for (size_t i = 0; i < read.pixels.size(); ++i)
                    read.pixels[i] = Rgb(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
                ok = true;
            }
        }
    }
    // Reached after success and after a jump alike; libpng accepts the null pointers that a failed
    // create leaves.
    png_destroy_read_struct(&png, &info, nullptr);
    if (ok) *image = std::move(read);
    return ok;
}

bool EncodePng(const DecodedImage& image, std::vector<uint8_t>* out) {
    // The row loop reads width * height pixels without further checks, so a pixel vector of
    // another length is turned away here.
    if (!SizeAllowed(image.width, image.height) ||
        image.pixels.size() != size_t(image.width) * size_t(image.height))
        return false;
    // Filled by WritePngBytes and made before setjmp, so a jump doesn't skip its destructor and a
    // half-written file never reaches out.
    std::vector<uint8_t> bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngErrorJump, QuietPngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    std::vector<uint8_t> row(size_t(image.width) * 3);
    volatile bool ok = false;
    if (png && info && !setjmp(png_jmpbuf(png))) {
        png_set_write_fn(png, &bytes, WritePngBytes, FlushPng);
        png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), 8, PNG_COLOR_TYPE_RGB,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int32_t y = 0; y < image.height; ++y) {
            const uint32_t* p = image.pixels.data() + size_t(y) * size_t(image.width);
            for (int32_t x = 0; x < image.width; ++x) {
                // PNG stores red, green, blue in that order, so the bytes are taken from the
                // packed pixel by shifts and don't depend on the machine's byte order.
                row[size_t(x) * 3] = uint8_t(p[x] >> 16);
                row[size_t(x) * 3 + 1] = uint8_t(p[x] >> 8);
                row[size_t(x) * 3 + 2] = uint8_t(p[x]);
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
        ok = true;
    }
    png_destroy_write_struct(&png, &info);
    if (ok) *out = std::move(bytes);
    return ok;
}

// The JPEG objects live outside the jump's frame, so nothing the jump skips
// needs destroying.
bool DecodeJpeg(const uint8_t* data, size_t size, DecodedImage* image) {
    if (SniffImageFormat(data, size) != ImageFormat::Jpeg) return false;
    jpeg_decompress_struct info{};
    JpegError error{};
    info.err = jpeg_std_error(&error.manager);
    // Set after jpeg_std_error, which fills the whole manager with defaults and would overwrite
    // these two handlers.
    error.manager.error_exit = JpegErrorJump;
    error.manager.output_message = QuietJpegMessage;
    static DecodedImage read;
    read = DecodedImage{};
    static std::vector<uint8_t> row;
    // Set before jpeg_create_decompress, since that call can already fail. The zeroed info lets
    // jpeg_destroy_decompress run even if nothing was allocated yet.
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        // The static would otherwise hold the half-read picture's memory until the next call.
        read = DecodedImage{};
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    // The header alone gives the size, so a picture that is too large is refused before
    // jpeg_start_decompress allocates its working memory.
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK || !SizeAllowed(info.image_width, info.image_height)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    // Must lie between reading the header, which sets a default, and starting. Greyscale comes out
    // as three equal samples; a colour space the library can't convert to RGB ends in the jump.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    if (info.output_components != 3) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    read.width = int32_t(info.output_width), read.height = int32_t(info.output_height);
    read.pixels.resize(size_t(read.width) * size_t(read.height));
    row.resize(size_t(read.width) * 3);
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[1] = {row.data()};
        // Taken before the read, because jpeg_read_scanlines moves output_scanline on.
        int32_t y = int32_t(info.output_scanline);
        jpeg_read_scanlines(&info, rows, 1);
        for (int32_t x = 0; x < read.width; ++x)
            read.pixels[size_t(y) * size_t(read.width) + size_t(x)] = Rgb(row[3 * x], row[3 * x + 1], row[3 * x + 2]);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    *image = std::move(read);
    read = DecodedImage{};
    return true;
}

bool EncodeJpeg(const DecodedImage& image, int quality, std::vector<uint8_t>* out) {
    if (!SizeAllowed(image.width, image.height) ||
        image.pixels.size() != size_t(image.width) * size_t(image.height))
        return false;
    jpeg_compress_struct info{};
    JpegError error{};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = JpegErrorJump;
    error.manager.output_message = QuietJpegMessage;
    // Starting as null with length 0 makes jpeg_mem_dest allocate its own buffer and enlarge it as
    // needed.
    unsigned char* buffer = nullptr;
    unsigned long length = 0;
    static std::vector<uint8_t> row;
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&info);
        std::free(buffer);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &buffer, &length);
    info.image_width = JDIMENSION(image.width);
    info.image_height = JDIMENSION(image.height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // Needs in_color_space already set, and resets the quality tables, so jpeg_set_quality has to
    // follow it.
    jpeg_set_defaults(&info);
    // Quality is held to 1 to 100: 0 becomes 1 and 250 becomes 100. TRUE keeps the quantization
    // values within what baseline JPEG allows.
    jpeg_set_quality(&info, quality < 1 ? 1 : quality > 100 ? 100 : quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    row.resize(size_t(image.width) * 3);
    while (info.next_scanline < info.image_height) {
        const uint32_t* p = image.pixels.data() + size_t(info.next_scanline) * size_t(image.width);
        for (int32_t x = 0; x < image.width; ++x) {
            row[3 * x] = uint8_t(p[x] >> 16), row[3 * x + 1] = uint8_t(p[x] >> 8), row[3 * x + 2] = uint8_t(p[x]);
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    // Buffer and length are final only after jpeg_finish_compress. The bytes are copied because
    // the buffer came from the library's malloc and is freed just below.
    out->assign(buffer, buffer + length);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return true;
}

// --- BMP ---------------------------------------------------------------------
// A file header of 14 bytes, an information header of 40 bytes or more
// (12 for the oldest form), a palette for 1, 4 and 8 bits, then rows padded
// to 4 bytes, bottom up unless the height is negative. Uncompressed only.
bool DecodeBmp(const uint8_t* data, size_t size, DecodedImage* image) {
    // 26 bytes are the file header and the oldest information header, 14 + 12, enough for the
    // fields read before the longer form is checked.
    if (size < 26 || !StartsWith(data, size, "BM", 2)) return false;
    uint32_t offset = Le32(data + 10), headerSize = Le32(data + 14);
    int64_t width, height;
    uint32_t bits, compression = 0, colours = 0;
    size_t paletteEntry = 4;
    if (headerSize == 12) {
        width = Le16(data + 18), height = int16_t(Le16(data + 20));
        bits = Le16(data + 24);
        paletteEntry = 3;
    } else {
        if (headerSize < 40 || size < 14 + size_t(headerSize)) return false;
        // The height is signed here, and held in 64 bits so that even the lowest 32-bit value can
        // be negated below.
        width = int32_t(Le32(data + 18)), height = int32_t(Le32(data + 22));
        bits = Le16(data + 28);
        compression = Le32(data + 30);
        colours = Le32(data + 46);
    }
    bool topDown = height < 0;
    if (topDown) height = -height;
    if (compression != 0 || !SizeAllowed(width, height)) return false;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return false;
    std::vector<uint32_t> palette;
    if (bits <= 8) {
        // A count of 0 means the full palette for the depth, such as 16 entries for 4 bits.
        size_t count = colours ? colours : size_t(1) << bits;
        if (count > 256) return false;
        size_t at = 14 + size_t(headerSize);
        if (at + count * paletteEntry > size) return false;
        for (size_t i = 0; i < count; ++i) {
            const uint8_t* p = data + at + i * paletteEntry;
            // BMP stores blue first, in palette entries and pixels alike. The fourth byte, where
            // there is one, is ignored.
            palette.push_back(Rgb(p[2], p[1], p[0]));
        }
    }
    // Rounds the row's bits up to whole 32-bit words: 3 pixels of 24 bits are 72 bits, (72 + 31) /
    // 32 = 3 words, 12 bytes.
    size_t stride = ((size_t(width) * bits + 31) / 32) * 4;
    // The offset is tested first so that size - offset can't wrap.
    if (offset > size || stride * size_t(height) > size - offset) return false;
    DecodedImage read;
    read.width = int32_t(width), read.height = int32_t(height);
    read.pixels.resize(size_t(width) * size_t(height));
    for (int64_t y = 0; y < height; ++y) {
        // For a bottom-up file, output row 0 comes from the last stored row, height - 1.
        const uint8_t* row = data + offset + stride * size_t(topDown ? y : height - 1 - y);
        uint32_t* out = read.pixels.data() + size_t(y) * size_t(width);
        for (int64_t x = 0; x < width; ++x) {
            if (bits == 24 || bits == 32) {
                const uint8_t* p = row + size_t(x) * (bits / 8);
                out[x] = Rgb(p[2], p[1], p[0]);
                continue;
            }
            uint32_t perByte = 8 / bits;
            // The leftmost pixel sits in the highest bits. With 4 bits, x = 2 takes byte 1 shifted
            // by 8 - 4 * 1 = 4, the high half, and x = 3 takes the same byte shifted by 0.
            uint32_t index = row[x / perByte] >> (8 - bits * (x % perByte + 1)) & ((1u << bits) - 1);
            // A palette may be shorter than the depth allows, so an index can point past it; the
            // whole picture then fails.
            if (index >= palette.size()) return false;
            out[x] = palette[index];
        }
    }
    *image = std::move(read);
    return true;
}

// --- GIF ---------------------------------------------------------------------
// The first image of the file, on a canvas of the logical screen filled with
// the background colour; extensions are passed over.

namespace {

// The image data's LZW codes, read from its sub-blocks.
struct GifCodes {
    const uint8_t* data;
    size_t size;
    size_t at;            // the next byte of the current sub-block
    size_t blockEnd = 0;  // the end of the current sub-block
    // Bits read but not yet used, the next code lowest, and how many there are. At most 11 are
    // left when a byte is added to a 12-bit code, so 32 bits are plenty.
    uint32_t bits = 0, held = 0;
    bool ended = false;

    // The next code of the width, or -1 when the data ends.
    int32_t Next(int32_t width) {
        // Codes can straddle bytes and sub-blocks. At width 3 the byte 0x8C gives 4, then 1, and
        // leaves two bits that wait for the next byte.
        while (held < uint32_t(width)) {
            if (at == blockEnd) {
                if (ended || at >= size || data[at] == 0) {
                    ended = true;
                    return -1;
                }
                // The length byte doesn't count itself, so the block ends at + 1 + length.
                blockEnd = at + 1 + data[at];
                ++at;
                if (blockEnd > size) {
                    ended = true;
                    return -1;
                }
            }
            bits |= uint32_t(data[at++]) << held;
            held += 8;
        }
        int32_t code = int32_t(bits & ((1u << width) - 1));
        bits >>= width;
        held -= uint32_t(width);
        return code;
    }
};

// Skips sub-blocks from at; false when they run past the data.
bool SkipSubBlocks(const uint8_t* data, size_t size, size_t* at) {
    while (*at < size) {
        uint8_t n = data[(*at)++];
        if (n == 0) return true;
        *at += n;
    }
    return false;
}

// The colour table that the flags announce (bit 7, size in bits 0-2);
// false when it runs past the data.
bool ReadColourTable(const uint8_t* data, size_t size, uint8_t flags, size_t* at, std::vector<uint32_t>* table) {
    // No table is no error: the vector stays empty, which is how DecodeGif tells that a local
    // table is missing.
    if (!(flags & 0x80)) return true;
    size_t count = size_t(2) << (flags & 7);
    if (*at + count * 3 > size) return false;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* p = data + *at + 3 * i;
        table->push_back(Rgb(p[0], p[1], p[2]));
    }
    *at += count * 3;
    return true;
}

} // namespace

bool DecodeGif(const uint8_t* data, size_t size, DecodedImage* image) {
    if (size < 13 || SniffImageFormat(data, size) != ImageFormat::Gif) return false;
    int32_t screenWidth = int32_t(Le16(data + 6)), screenHeight = int32_t(Le16(data + 8));
    uint8_t flags = data[10], background = data[11];
    size_t at = 13;
    std::vector<uint32_t> global;
    if (!ReadColourTable(data, size, flags, &at, &global)) return false;
    while (at < size && data[at] == 0x21) { // extensions
        // Passes the 0x21 and the label byte. Nothing in the extension is read, so a transparent
        // colour is drawn as its table entry.
        at += 2;
        if (!SkipSubBlocks(data, size, &at)) return false;
    }
    // The image descriptor is 10 bytes: the 0x2C, four 16-bit numbers and the flags.
    if (at + 10 > size || data[at] != 0x2C) return false;
    int32_t left = int32_t(Le16(data + at + 1)), top = int32_t(Le16(data + at + 3));
    int32_t width = int32_t(Le16(data + at + 5)), height = int32_t(Le16(data + at + 7));
    uint8_t imageFlags = data[at + 9];
    at += 10;
    // If either screen side is 0, both are replaced by the image's far edges: left 10 and width 20
    // make a screen 30 wide.
    if (screenWidth == 0 || screenHeight == 0) screenWidth = left + width, screenHeight = top + height;
    if (!SizeAllowed(screenWidth, screenHeight) || !SizeAllowed(width, height)) return false;
    std::vector<uint32_t> local;
    if (!ReadColourTable(data, size, imageFlags, &at, &local)) return false;
    // A local table replaces the global one entirely; the two are never mixed.
    const std::vector<uint32_t>& table = local.empty() ? global : local;
    if (table.empty() || at >= size) return false;
    int32_t minimum = data[at++];
    if (minimum < 2 || minimum > 11) return false;

    // LZW: each code stands for a string, kept as (prefix code, last byte).
    const int32_t clear = 1 << minimum, end = clear + 1;
    std::vector<uint16_t> prefix(4096);
    std::vector<uint8_t> suffix(4096), stack;
    stack.reserve(4096);
    for (int32_t i = 0; i < clear; ++i) suffix[size_t(i)] = uint8_t(i);
    std::vector<uint8_t> indices;
    indices.reserve(size_t(width) * size_t(height));
    // Starting with at equal to blockEnd makes the first Next read a sub-block's length byte.
    GifCodes codes{data, size, at, at};
    int32_t codeWidth = minimum + 1, next = end + 1, previous = -1;
    uint8_t first = 0;
    while (indices.size() < size_t(width) * size_t(height)) {
        int32_t code = codes.Next(codeWidth);
        if (code < 0 || code == end) break;
        if (code == clear) {
            codeWidth = minimum + 1, next = end + 1, previous = -1;
            continue;
        }
        // The first code after a clear has no string before it to extend, so it must be a plain
        // value and adds no table entry.
        if (previous < 0) {
            if (code >= clear) return false;
            indices.push_back(uint8_t(code));
            previous = code, first = uint8_t(code);
            continue;
        }
        int32_t current = code;
        stack.clear();
        // A code equal to next names the string about to be added: the previous string plus its
        // own first byte. With minimum 2, the codes 4, 1, 6 give 1 and then 1, 1. A code beyond
        // next can't be valid.
        if (code >= next) {
            if (code > next) return false;
            stack.push_back(first);
            current = previous;
        }
        // Walks from the last byte back to the first. Each prefix is lower than its own entry, so
        // the walk ends at a plain value.
        while (current >= clear) {
            if (current >= next || stack.size() >= 4096) return false;
            stack.push_back(suffix[size_t(current)]);
            current = prefix[size_t(current)];
        }
        stack.push_back(uint8_t(current));
        first = uint8_t(current);
        for (auto c = stack.rbegin(); c != stack.rend(); ++c) indices.push_back(*c);
        // A full table stays as it is, and codes stay 12 bits wide, until a clear code comes.
        if (next < 4096) {
            prefix[size_t(next)] = uint16_t(previous);
            suffix[size_t(next)] = first;
            ++next;
            // Codes widen once the next entry no longer fits: for minimum 2, adding entries 6 and
            // 7 brings next to 8 and the width from 3 to 4.
            if (next == 1 << codeWidth && codeWidth < 12) ++codeWidth;
        }
        previous = code;
    }
    // A short image keeps what it has; the rest is the background.
    DecodedImage read;
    read.width = screenWidth, read.height = screenHeight;
    // The background is an index into the global table, even if the image has its own; white
    // stands in when the index is outside it.
    uint32_t fill = background < global.size() ? global[background] : 0xFFFFFF;
    read.pixels.assign(size_t(screenWidth) * size_t(screenHeight), fill);
    bool interlaced = (imageFlags & 0x40) != 0;
    std::vector<int32_t> rowOrder;
    if (interlaced) {
        // Stored rows come in four passes. For a height of 10 the order is 0, 8, then 4, then 2,
        // 6, then 1, 3, 5, 7, 9.
        for (int32_t start : {0, 4, 2, 1})
            for (int32_t y = start; y < height; y += start == 0 ? 8 : start == 4 ? 8 : start == 2 ? 4 : 2)
                rowOrder.push_back(y);
    } else {
        for (int32_t y = 0; y < height; ++y) rowOrder.push_back(y);
    }
    if (indices.empty()) return false;
    // The last string can run past the image's end; without the cut, rowOrder would be read beyond
    // its last row.
    indices.resize(std::min(indices.size(), size_t(width) * size_t(height)));
    for (size_t i = 0; i < indices.size(); ++i) {
        int32_t y = top + rowOrder[i / size_t(width)], x = left + int32_t(i % size_t(width));
        // An image may reach over the edge of the logical screen; what lies outside is dropped.
        if (x >= screenWidth || y >= screenHeight) continue;
        uint8_t index = indices[i];
        // An index beyond the colour table is drawn black, where DecodeBmp would refuse the file.
        read.pixels[size_t(y) * size_t(screenWidth) + size_t(x)] = index < table.size() ? table[index] : 0;
    }
    *image = std::move(read);
    return true;
}
