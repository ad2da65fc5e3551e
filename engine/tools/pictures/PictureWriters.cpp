/*
 * Turns pictures into GIF and WBMP files held in memory handles. Each converter draws the picture
 * into an offscreen world, encodes the pixels and then restores the caller's port and device. GIF
 * goes through an 8-bit world, and its pixel indices are compressed with LZW into length-prefixed
 * packets. WBMP goes through a 32-bit world and a one-bit copy that dithers it to black and white.
 * The GIF encoder keeps its state in gPictures, so only one encoding can run at a time.
 */
#include "engine/tools/pictures/PictureWriters.h"

#include "engine/tools/pictures/PicturesState.h"
#include "engine/util/memory/GrowableBuffer.h"
#include "engine/util/memory/MemoryWrappers.h"
#include "engine/web/WebText.h"
#include "platform/toolbox/Colors.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Pictures.h"
#include "platform/toolbox/Worlds.h"

#include <algorithm>
#include <cstring>

namespace {

// Entry n keeps the low n bits, and it is also the largest code that fits in n bits: entry 9 is
// 511.
constexpr uint32_t kMasks[17] = {0x0000, 0x0001, 0x0003, 0x0007, 0x000F, 0x001F, 0x003F, 0x007F, 0x00FF,
                                 0x01FF, 0x03FF, 0x07FF, 0x0FFF, 0x1FFF, 0x3FFF, 0x7FFF, 0xFFFF};
constexpr uint32_t kWhite = 0xFFFFFF;
// The hash's shift: 5003 doubles four times before it reaches 65536.
constexpr int32_t kHashShift = 4;

GifEncoderState& Gif() { return gPictures.gif; }

// --- Packets and codes ---

void FlushPacket(GrowableBuffer* buffer, GifEncoderState& g) {
    // An empty packet must not be written, because a length byte of zero ends the image data in a
    // GIF.
    if (g.packetCount <= 0) return;
    g.packet[0] = uint8_t(g.packetCount);
    AppendToBuffer(buffer, g.packet, g.packetCount + 1);
    g.packetCount = 0;
}

inline void PutByte(GrowableBuffer* buffer, GifEncoderState& g, uint8_t byte) {
    // The count rises before the store, so data starts at index 1 and index 0 stays free for the
    // length byte.
    g.packet[++g.packetCount] = byte;
    if (g.packetCount >= kGifPacketMax) FlushPacket(buffer, g);
}

// Writes a code at the current width; the width grows after the code that
// fills its range, and goes back to the initial width after a clear code.
inline void OutputCode(GrowableBuffer* buffer, GifEncoderState& g, int32_t code) {
    // Codes are packed from the low bits up. At nine bits, code 256 writes byte 0x00 and leaves
    // one bit, a 1. Code 65 is then shifted up by one and joined to it, giving 0x83 as the next
    // byte with two bits left over.
    if (g.bitCount > 0)
        g.accumulator = (g.accumulator & kMasks[g.bitCount]) | uint32_t(code) << g.bitCount;
    else
        g.accumulator = uint32_t(code);
    g.bitCount += g.codeWidth;
    while (g.bitCount >= 8) {
        PutByte(buffer, g, uint8_t(g.accumulator));
        g.accumulator >>= 8;
        g.bitCount -= 8;
    }
    // Once nextCode reaches 512 the nine-bit range is used up and the width becomes 10. At the
    // widest setting the bound is codeLimit, which nextCode never passes, so the width stops
    // growing there.
    if (g.nextCode > g.largestCode || g.clearFlag) {
        if (g.clearFlag) {
            g.codeWidth = g.initialWidth;
            g.largestCode = int32_t(kMasks[g.codeWidth]);
            g.clearFlag = false;
        } else {
            ++g.codeWidth;
            g.largestCode = g.codeWidth == g.widthLimit ? g.codeLimit : int32_t(kMasks[g.codeWidth]);
        }
    }
    if (code == g.endCode) {
        // The end code has no successor to fill up its last byte, so the remaining bits are
        // written padded with zeros and the open packet is flushed.
        while (g.bitCount > 0) {
            PutByte(buffer, g, uint8_t(g.accumulator));
            g.accumulator >>= 8;
            g.bitCount -= 8;
        }
        g.bitCount = 0;
        FlushPacket(buffer, g);
    }
}

// Keys are never negative, so -1 marks a free slot.
void ClearHash(GifEncoderState& g) { std::fill_n(g.keys, g.hashModulus, -1); }

// The pixels in rows, top to bottom, left to right. The hot loop keeps the
// source in locals and puts it back when the pixels are done.
void Compress(GrowableBuffer* buffer, GifEncoderState& g, int32_t minimumCodeSize, uint8_t pixelMask) {
    // For 8-bit pixels the clear code is 256, the end code 257 and the first free code 258, and
    // codes start nine bits wide.
    g.initialWidth = minimumCodeSize + 1;
    g.clearCode = 1 << minimumCodeSize;
    g.endCode = g.clearCode + 1;
    g.nextCode = g.clearCode + 2;
    g.codeWidth = g.initialWidth;
    g.largestCode = int32_t(kMasks[g.codeWidth]);
    g.clearFlag = false;
    g.accumulator = 0;
    g.bitCount = 0;
    g.packetCount = 0;

    const uint8_t* pixel = g.pixel;
    int64_t left = g.pixelsLeft;
    int32_t column = g.column, row = g.row;
    const int32_t width = g.width;
    // Returns the next pixel's index, or -1 when none are left. At the end of a row the pointer is
    // worked out again from the base and the stride, which skips any padding bytes between rows.
    auto next = [&]() -> int32_t {
        if (left == 0) return -1;
        --left;
        const int32_t value = *pixel++ & pixelMask;
        if (++column == width) {
            column = 0;
            ++row;
            pixel = g.base + int64_t(row) * g.stride;
        }
        return value;
    };

    int32_t prefix = next();
    if (prefix < 0) prefix = 0;
    ClearHash(g);
    OutputCode(buffer, g, g.clearCode);
    const int32_t modulus = g.hashModulus;
    for (int32_t c; (c = next()) >= 0;) {
        // The key joins the next pixel with the code of the string so far. The prefix fits below
        // the shift, so different pairs give different keys.
        const int32_t key = (c << kGifWidthLimit) + prefix;
        // Pixel 3 after prefix 5 starts at slot 48 ^ 5 = 53. The pixel mask and the code limit
        // keep this start inside the table.
        int32_t i = (c << kHashShift) ^ prefix;
        if (g.keys[i] == key) {
            prefix = g.codes[i];
            continue;
        }
        if (g.keys[i] >= 0) {
            // A taken slot is followed by steps of a fixed size that depends on the first slot.
            // With 5003 slots, a start at 53 steps back by 4950 and wraps to 106, then to 159.
            const int32_t step = i == 0 ? 1 : modulus - i;
            bool found = false;
            do {
                i -= step;
                if (i < 0) i += modulus;
                if (g.keys[i] == key) {
                    found = true;
                    break;
                }
            } while (g.keys[i] > 0);
            if (found) {
                prefix = g.codes[i];
                continue;
            }
        }
        // The string with this pixel added is not known yet, so the code of the known part goes
        // out. The longer string gets the next free code, in the slot where the search stopped,
        // and the pixel begins a new string.
        OutputCode(buffer, g, prefix);
        if (g.nextCode < g.codeLimit) {
            g.codes[i] = uint16_t(g.nextCode++);
            g.keys[i] = key;
        } else {
            ClearHash(g);
            g.nextCode = g.clearCode + 2;
            // The flag must be set before the clear code is written: OutputCode still sends that
            // code at the old width and only then returns to the initial one. The hash is emptied
            // too, since the reader of the file forgets its strings at the same point.
            g.clearFlag = true;
            OutputCode(buffer, g, g.clearCode);
        }
        prefix = c;
    }
    g.pixel = pixel;
    g.pixelsLeft = left;
    g.column = column;
    g.row = row;
    // The last string has been matched but not yet written, so it goes out before the end code.
    OutputCode(buffer, g, prefix);
    OutputCode(buffer, g, g.endCode);
}

// The smallest bit count whose range holds the table, from 1 to 8: 5 colours need 3 bits, 256 need
// 8.
int32_t BitsForTable(int32_t tableSize) {
    int32_t bits = 1;
    while (bits < 8 && (1 << bits) < tableSize) ++bits;
    return bits;
}

// The index of the top-left pixel when its colour is white, else the first
// white entry, else 0: the white the world was erased with shows through.
int32_t TransparentIndex(uint8_t topLeft, const uint32_t* table, int32_t tableSize, int32_t entries) {
    // Entries beyond the table count as black, just as the colour table is padded when it is
    // written. The top byte is masked off so that only the colour is compared.
    auto entry = [&](int32_t i) { return i < tableSize ? table[i] & 0xFFFFFF : 0; };
    if (topLeft < entries && entry(topLeft) == kWhite) return topLeft;
    for (int32_t i = 0; i < entries; ++i)
        if (entry(i) == kWhite) return i;
    return 0;
}

} // namespace

void InitGifWriterState() {
    GifEncoderState& g = Gif();
    // Dropping the pixel pointers matters as much as the counters, because the state outlives the
    // pixels it was pointed at.
    g.pixel = g.base = nullptr;
    g.stride = g.width = g.column = g.row = 0;
    g.pixelsLeft = 0;
    g.hashModulus = kGifHashSize;
    g.initialWidth = g.codeWidth = g.largestCode = 0;
    g.widthLimit = kGifWidthLimit;
    g.codeLimit = kGifCodeLimit;
    g.clearCode = g.endCode = g.nextCode = 0;
    g.clearFlag = false;
    g.accumulator = 0;
    g.bitCount = 0;
    g.packetCount = 0;
}

OSErr EncodeGifPixels(GrowableBuffer* buffer, const uint8_t* pixels, int32_t width, int32_t height, int32_t stride,
                      const uint32_t* table, int32_t tableSize) {
    InitGifWriterState();
    // Both sides must fit the format's two-byte size fields, and a table holds at most 256
    // colours. Nothing has been added to the buffer when these checks fail.
    if (!pixels || !table || width < 1 || height < 1 || width > 0xFFFF || height > 0xFFFF || tableSize < 1 ||
        tableSize > 256)
        return -50;
    GifEncoderState& g = Gif();
    g.base = g.pixel = pixels;
    g.stride = stride;
    g.width = width;
    g.pixelsLeft = int64_t(width) * height;

    const int32_t bits = BitsForTable(tableSize);
    const int32_t entries = 1 << bits;
    AppendCString(buffer, "GIF89a");
    AppendShortToBuffer(buffer, int16_t(width));
    AppendShortToBuffer(buffer, int16_t(height));
    // The top bit announces a colour table, and the low three bits give its size as bits - 1. For
    // 8 bits the byte is 0xF7.
    AppendCharToTextBuffer(buffer, uint8_t(0x80 | (bits - 1) << 4 | (bits - 1)));
    AppendCharToTextBuffer(buffer, 0); // background colour index
    AppendCharToTextBuffer(buffer, 0); // pixel aspect ratio
    uint8_t colours[3 * 256];
    for (int32_t i = 0; i < entries; ++i) {
        // The format only allows table sizes that are powers of two, so the rest is filled with
        // black: 5 colours are written as 8 entries, 24 bytes.
        const uint32_t c = i < tableSize ? table[i] : 0;
        colours[3 * i] = uint8_t(c >> 16);
        colours[3 * i + 1] = uint8_t(c >> 8);
        colours[3 * i + 2] = uint8_t(c);
    }
    AppendToBuffer(buffer, colours, 3 * entries);
    // The graphic control block: a transparent colour, no disposal, no delay.
    for (uint8_t byte : {uint8_t(0x21), uint8_t(0xF9), uint8_t(4), uint8_t(0x01)})
        AppendCharToTextBuffer(buffer, byte);
    AppendShortToBuffer(buffer, 0);
    AppendCharToTextBuffer(buffer, uint8_t(TransparentIndex(pixels[0], table, tableSize, entries)));
    AppendCharToTextBuffer(buffer, 0);
    // The image descriptor: the whole screen, no local table, not interlaced.
    AppendCharToTextBuffer(buffer, 0x2C);
    AppendShortToBuffer(buffer, 0);
    AppendShortToBuffer(buffer, 0);
    AppendShortToBuffer(buffer, int16_t(width));
    AppendShortToBuffer(buffer, int16_t(height));
    AppendCharToTextBuffer(buffer, 0);
    // GIF does not allow a code size below 2, even for two colours. Such an image uses 4 as its
    // clear code and starts with three-bit codes.
    const int32_t minimumCodeSize = std::max(bits, 2);
    AppendCharToTextBuffer(buffer, uint8_t(minimumCodeSize));
    // The mask keeps each pixel inside the written table: with 8 entries it is 7.
    Compress(buffer, g, minimumCodeSize, uint8_t(entries - 1));
    // An empty packet ends the image data, and the byte after it ends the file.
    AppendCharToTextBuffer(buffer, 0);
    AppendCharToTextBuffer(buffer, 0x3B);
    // The appends above are not checked one by one; the error kept in the buffer is tested once
    // here.
    if (buffer->error) return buffer->error;
    return buffer->handle ? OSErr(noErr) : OSErr(memFullErr);
}

// Returns a new handle with the GIF file, or 0 when there is no picture, its frame is empty or a
// step fails.
Handle ConvertPictureToGif(Handle picture) {
    GrafPtr savedPort = nullptr;
    TbxGetPort(&savedPort);
    GrowableBuffer buffer;
    InitBuffer(&buffer, 0, 1);
    InitGifWriterState();
    Rect frame{};
    if (picture) TbxGetPictureFrame(picture, &frame);
    // The frame is moved to the origin, so a picture spanning 30 to 130 across is drawn from 0 to
    // 100 in a world of just its size.
    TbxOffsetRect(&frame, int16_t(-frame.left), int16_t(-frame.top));
    GWorldPtr savedWorld = nullptr;
    GDHandle savedDevice = 0;
    TbxGetGWorld(&savedWorld, &savedDevice);
    GWorldPtr world = nullptr;
    // An empty frame has no pixel to write, and a world that cannot be
    // made gives none.
    if (!picture || frame.right <= 0 || frame.bottom <= 0 || TbxNewGWorld(&world, 8, &frame) != noErr || !world) {
        FreeBuffer(&buffer);
        TbxSetPort(savedPort);
        return 0;
    }
    TbxSetGWorld(world, 0);
    PixMapHandle pixels = TbxGetGWorldPixMap(world);
    // The pixels stay locked from the drawing until the encoder is done, because the encoder reads
    // them through a plain pointer.
    TbxLockPixels(pixels);
    // A new world's content is not defined, so it is erased first; what the picture leaves
    // uncovered keeps the erased colour.
    TbxEraseRect(&frame);
    TbxClipRect(&frame);
    TbxDrawPicture(picture, &frame);

    Handle result = 0;
    PixelView view;
    if (TbxNewPixelView(pixels, 8, &view) == noErr &&
        EncodeGifPixels(&buffer, reinterpret_cast<const uint8_t*>(view.base), view.width, view.height, view.stride,
                        view.table, view.tableSize) == noErr)
        result = TrimBuffer(&buffer);
    else
        FreeBuffer(&buffer);
    TbxDisposePixelView(&view);
    InitGifWriterState(); // no pointer into the pixels outlives them
    TbxUnlockPixels(pixels);
    // The saved world becomes current again before the offscreen one is disposed of, so the
    // current port is never a freed world.
    TbxSetGWorld(savedWorld, savedDevice);
    TbxDisposeGWorld(world);
    TbxSetPort(savedPort);
    return result;
}

// --- WBMP ---

namespace {

// What a pixel reader needs to find a pixel, passed through the encoder as an untyped pointer. It
// does not own the pixels, which must stay in place during the encoding.
struct WbmpPixels {
    const uint8_t* base;
    int32_t stride;
    int32_t bytesPerPixel;
};

uint32_t ReadWordPixel(int32_t column, int32_t row, const void* data) {
    const auto* p = static_cast<const WbmpPixels*>(data);
    uint32_t word;
    std::memcpy(&word, p->base + int64_t(row) * p->stride + int64_t(column) * 4, 4);
    // The top byte is not part of the colour, and left in it could make a black pixel look nonzero
    // to the encoder.
    return word & 0x00FFFFFF;
}

uint32_t ReadBytePixel(int32_t column, int32_t row, const void* data) {
    const auto* p = static_cast<const WbmpPixels*>(data);
    return p->base[int64_t(row) * p->stride + column];
}

// A WBMP multi-byte integer of a value below 256: 7 bits a byte, the high
// group first, the top bit set on every byte but the last.
int32_t PutMultiByte(uint8_t* out, int32_t value) {
    if (value < 128) {
        out[0] = uint8_t(value);
        return 1;
    }
    // 200 becomes 0x81 0x48: the high group is 1 with the top bit set, the low group 72.
    out[0] = uint8_t(0x80 | value >> 7);
    out[1] = uint8_t(value & 0x7F);
    return 2;
}

} // namespace

// Builds the file from any pixel source: the reader is asked for each pixel, and a nonzero answer
// sets its bit, which is white in this format. Height comes before width in the arguments, but
// width comes first in the file.
Handle EncodeWbmp(int16_t height, int16_t width, WbmpPixelReader reader, const void* data) {
    // Sizes above 255 are cut off at the right and bottom, which keeps each of them within the two
    // bytes PutMultiByte can write and the header within its six.
    const int32_t w = std::clamp<int32_t>(width, 0, 255), h = std::clamp<int32_t>(height, 0, 255);
    // Each row starts on a new byte, so 10 pixels take 2 bytes.
    const int32_t rowBytes = (w + 7) / 8;
    uint8_t header[6];
    int32_t headerSize = 0;
    header[headerSize++] = 0; // type 0
    header[headerSize++] = 0; // fixed header
    headerSize += PutMultiByte(header + headerSize, w);
    headerSize += PutMultiByte(header + headerSize, h);
    const int32_t size = headerSize + h * rowBytes;
    Handle file = NewHandleChecked(size);
    if (!file) return 0;
    const uint8_t state = TbxHGetState(file);
    // The reader is a caller's function that might move memory while the rows are being filled
    // through a plain pointer.
    TbxLockHandle(file);
    auto* out = reinterpret_cast<uint8_t*>(TbxDeref(file));
    std::memcpy(out, header, size_t(headerSize));
    uint8_t* rows = out + headerSize;
    std::memset(rows, 0, size_t(h) * size_t(rowBytes));
    // The leftmost pixel is the highest bit: column 10 sets 0x80 >> 2 = 0x20 in the row's second
    // byte. The rows were cleared before, so zero pixels need no write.
    for (int32_t row = 0; row < h; ++row)
        for (int32_t column = 0; column < w; ++column)
            if (reader(column, row, data) != 0)
                rows[row * rowBytes + column / 8] |= uint8_t(0x80 >> (column & 7));
    TbxHSetState(file, state);
    SetHandleSizeChecked(file, size);
    return file;
}

Handle WriteWbmp(Handle picture) {
    // Without a picture the result is a file of one erased pixel, not a failure.
    Rect frame{0, 0, 1, 1};
    if (picture) {
        Rect stored;
        TbxGetPictureFrame(picture, &stored);
        frame = Rect{0, 0, int16_t(stored.bottom - stored.top), int16_t(stored.right - stored.left)};
    }
    GrafPtr savedPort = nullptr;
    TbxGetPort(&savedPort);
    GWorldPtr savedWorld = nullptr;
    GDHandle savedDevice = 0;
    TbxGetGWorld(&savedWorld, &savedDevice);
    GWorldPtr world = nullptr;
    if (TbxNewGWorld(&world, 32, &frame) != noErr || !world) {
        TbxSetGWorld(savedWorld, savedDevice);
        return 0;
    }
    TbxSetPort(world);
    TbxEraseRect(&frame);
    if (picture) TbxDrawPicture(picture, &frame);

    // The one-bit image the dithered copy goes through (a one-bit world
    // here, as copies land in the current port).
    GWorldPtr bits = nullptr;
    Handle result = 0;
    // If the one-bit world cannot be made, the result stays 0 and the clean-up below still runs.
    if (TbxNewGWorld(&bits, 1, &frame) == noErr && bits) {
        PixMapHandle colour = TbxGetGWorldPixMap(world), mono = TbxGetGWorldPixMap(bits);
        TbxSetGWorld(bits, 0);
        // The round trip through one bit leaves only black and white in the 32-bit world. Without
        // it the encoder's test for nonzero would turn every colour but pure black into white.
        TbxCopyBits(reinterpret_cast<const BitMap*>(TbxDeref(colour)), nullptr, &frame, &frame, kDitherCopy, 0);
        TbxSetGWorld(world, 0);
        // One-bit pixels copy as the port's fore and back colours, which the
        // picture may have left otherwise.
        TbxForeColor(kBlackColor);
        TbxBackColor(kWhiteColor);
        TbxCopyBits(reinterpret_cast<const BitMap*>(TbxDeref(mono)), nullptr, &frame, &frame, kSrcCopy, 0);
        TbxLockPixels(colour);
        PixelView view;
        if (TbxNewPixelView(colour, 32, &view) == noErr) {
            // The reader is chosen by the real pixel size of the view, since a word read on
            // one-byte pixels would mix neighbours.
            const WbmpPixels record{reinterpret_cast<const uint8_t*>(TbxGetPixBaseAddr(colour)), view.stride,
                                    view.pixelSize / 8};
            result = EncodeWbmp(int16_t(view.height), int16_t(view.width),
                                record.bytesPerPixel == 4 ? &ReadWordPixel : &ReadBytePixel, &record);
        }
        TbxDisposePixelView(&view);
        TbxUnlockPixels(colour);
        TbxDisposeGWorld(bits);
    }
    TbxDisposeGWorld(world);
    TbxSetGWorld(savedWorld, savedDevice);
    TbxSetPort(savedPort);
    return result;
}
