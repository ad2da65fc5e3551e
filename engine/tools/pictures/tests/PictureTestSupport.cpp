/*
 * Builds small PICT pictures in memory, draws them into an offscreen world and decodes GIF bytes
 * without using the writers' code, so tests can compare what a writer gave with what the picture
 * looks like. The builder's calls append opcodes to one byte vector, and finishing wraps a copy of
 * it in header and end opcode. Drawing reads one world back as 32-bit pixels, as palette indexes
 * and as a dithered copy. The GIF reader first collects the blocks, then decodes the joined LZW
 * stream. A few helpers move bytes to files and run outside programs.
 */
#include "engine/tools/pictures/tests/PictureTestSupport.h"

#include "platform/screen/Raster.h"
#include "platform/toolbox/Colors.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/PictureRecording.h"
#include "platform/toolbox/Pictures.h"
#include "platform/toolbox/Worlds.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>

PictBuilder::PictBuilder(int16_t width, int16_t height) : width_(width), height_(height) {}

void PictBuilder::Word(uint16_t word) {
    ops_.push_back(uint8_t(word >> 8));
    ops_.push_back(uint8_t(word));
}

// Takes left, top, right, bottom but stores top, left, bottom, right, the order of a PICT
// rectangle: PaintRect(1, 0, 2, 1) is stored as 0, 1, 1, 2.
void PictBuilder::RectWords(int16_t left, int16_t top, int16_t right, int16_t bottom) {
    Word(uint16_t(top)), Word(uint16_t(left)), Word(uint16_t(bottom)), Word(uint16_t(right));
}

PictBuilder& PictBuilder::Fore(uint16_t red, uint16_t green, uint16_t blue) {
    Word(0x001A), Word(red), Word(green), Word(blue);
    return *this;
}
PictBuilder& PictBuilder::PaintRect(int16_t left, int16_t top, int16_t right, int16_t bottom) {
    Word(0x0031), RectWords(left, top, right, bottom);
    return *this;
}
PictBuilder& PictBuilder::FrameRect(int16_t left, int16_t top, int16_t right, int16_t bottom) {
    Word(0x0030), RectWords(left, top, right, bottom);
    return *this;
}
PictBuilder& PictBuilder::PaintOval(int16_t left, int16_t top, int16_t right, int16_t bottom) {
    Word(0x0051), RectWords(left, top, right, bottom);
    return *this;
}
PictBuilder& PictBuilder::PenSize(int16_t width, int16_t height) {
    Word(0x0007), Word(uint16_t(height)), Word(uint16_t(width));
    return *this;
}
PictBuilder& PictBuilder::Line(int16_t h1, int16_t v1, int16_t h2, int16_t v2) {
    Word(0x0020), Word(uint16_t(v1)), Word(uint16_t(h1)), Word(uint16_t(v2)), Word(uint16_t(h2));
    return *this;
}
PictBuilder& PictBuilder::TextSize(int16_t size) {
    Word(0x000D), Word(uint16_t(size));
    return *this;
}
// The length is one byte, so text past 255 bytes is dropped. The pad byte puts the next opcode on
// an even offset: "Pictures 123" takes 2 + 4 + 1 + 12 = 19 bytes and gets one, "abc" takes 10 and
// gets none.
PictBuilder& PictBuilder::Text(int16_t h, int16_t v, const std::string& text) {
    Word(0x0028), Word(uint16_t(v)), Word(uint16_t(h));
    ops_.push_back(uint8_t(std::min<size_t>(text.size(), 255)));
    ops_.insert(ops_.end(), text.begin(), text.begin() + std::min<size_t>(text.size(), 255));
    if (ops_.size() & 1) ops_.push_back(0);
    return *this;
}
// The vector must hold width times height pixels, row by row: only its address is passed on, so a
// shorter one is not noticed here.
PictBuilder& PictBuilder::Pixels(const std::vector<uint32_t>& pixels) {
    AppendDirectBitsOpcode(ops_, pixels.data(), width_, height_, Rect{0, 0, height_, width_});
    if (ops_.size() & 1) ops_.push_back(0);
    return *this;
}

// Ten bytes of size and frame, the version and header opcodes and 24 header bytes make 40, an even
// number, so the evenness kept in ops_ holds for the whole picture. ops_ itself is not changed, so
// a builder can be finished more than once.
Bytes PictBuilder::Finish() const {
    Bytes out(10, 0);
    const int16_t frame[4] = {0, 0, height_, width_};
    std::memcpy(out.data() + 2, frame, sizeof frame);
    for (uint16_t w : {0x0011, 0x02FF, 0x0C00}) {
        out.push_back(uint8_t(w >> 8));
        out.push_back(uint8_t(w));
    }
    out.insert(out.end(), 24, 0);
    out.insert(out.end(), ops_.begin(), ops_.end());
    out.push_back(0x00);
    out.push_back(0xFF);
    // Only the low 16 bits fit: 40000 bytes would be stored as -25536. The real length is that of
    // the vector, and Make sizes the handle from it.
    const int16_t size = int16_t(out.size());
    std::memcpy(out.data(), &size, 2);
    return out;
}

Handle PictBuilder::Make() const {
    Bytes bytes = Finish();
    Handle h = TbxNewHandle(int32_t(bytes.size()));
    std::memcpy(TbxDeref(h), bytes.data(), bytes.size());
    return h;
}

// The frame is moved to the origin so that the first pixel read is the picture's top left. Without
// a world the result stays empty, with width 0, and the port has not been switched yet.
DrawnPicture DrawPicture(Handle picture) {
    DrawnPicture drawn;
    Rect frame;
    TbxGetPictureFrame(picture, &frame);
    TbxOffsetRect(&frame, int16_t(-frame.left), int16_t(-frame.top));
    GrafPtr saved;
    TbxGetPort(&saved);
    GWorldPtr world = nullptr;
    if (TbxNewGWorld(&world, 32, &frame) != noErr || !world) return drawn;
    TbxSetPort(world);
    TbxEraseRect(&frame);
    TbxClipRect(&frame);
    TbxDrawPicture(picture, &frame);
    PixelView view;
    if (TbxNewPixelView(TbxGetGWorldPixMap(world), 32, &view) == noErr) {
        drawn.width = view.width;
        drawn.height = view.height;
        for (int32_t y = 0; y < view.height; ++y) {
            // Rows are found by stride, which may be larger than the width, and only width pixels
            // of each are kept, so the vectors have no gaps.
            const auto* row = reinterpret_cast<const uint32_t*>(view.base + int64_t(y) * view.stride);
            drawn.pixels.insert(drawn.pixels.end(), row, row + view.width);
        }
    }
    TbxDisposePixelView(&view);
    if (TbxNewPixelView(TbxGetGWorldPixMap(world), 8, &view) == noErr) {
        for (int32_t y = 0; y < view.height; ++y) {
            const auto* row = reinterpret_cast<const uint8_t*>(view.base) + int64_t(y) * view.stride;
            drawn.indexes.insert(drawn.indexes.end(), row, row + view.width);
        }
    }
    TbxDisposePixelView(&view);
    Surface source, dithered;
    source.width = drawn.width;
    source.height = drawn.height;
    source.pixels = drawn.pixels;
    if (DitherToBlackAndWhite(source, 0, 0, drawn.width, drawn.height, dithered)) drawn.dithered = dithered.pixels;
    TbxSetPort(saved);
    TbxDisposeGWorld(world);
    return drawn;
}

namespace {

// A read past the end gives 0 and sets failed, which is never cleared, so one check after several
// reads is enough.
struct Cursor {
    const uint8_t* data;
    size_t size, at = 0;
    bool failed = false;
    uint8_t U8() {
        if (at >= size) {
            failed = true;
            return 0;
        }
        return data[at++];
    }
    int32_t U16() {
        // The low byte is read in a statement of its own because the operands of | have no fixed
        // order.
        int32_t low = U8();
        return low | U8() << 8;
    }
};

} // namespace

GifReading ReadGif(const uint8_t* data, size_t size) {
    GifReading r;
    Cursor in{data, size};
    auto fail = [&](const char* why) {
        r.ok = false;
        r.error = why;
        return r;
    };
    if (size < 13 || std::memcmp(data, "GIF89a", 6) != 0) return fail("signature");
    in.at = 6;
    r.width = in.U16();
    r.height = in.U16();
    r.flags = in.U8();
    in.U8();
    in.U8();
    if (r.flags & 0x80) {
        const size_t entries = size_t(1) << ((r.flags & 7) + 1);
        for (size_t i = 0; i < 3 * entries; ++i)
            r.table.push_back(in.U8());
    }
    Bytes stream;
    for (;;) {
        const uint8_t block = in.U8();
        if (in.failed) return fail("ends before the trailer");
        if (block == 0x3B) {
            r.trailer = true;
            break;
        }
        if (block == 0x21) {
            const uint8_t label = in.U8();
            // A zero length ends the extension. So does running out of data, since U8 then gives
            // 0; the next block read reports that.
            for (uint8_t n; (n = in.U8()) != 0 && !in.failed;) {
                const size_t start = in.at;
                in.at += n;
                if (in.at > size) return fail("extension past the end");
                if (label == 0xF9 && n == 4) {
                    r.gceFlags = data[start];
                    if (r.gceFlags & 1) r.transparent = data[start + 3];
                }
            }
            continue;
        }
        if (block != 0x2C) return fail("unknown block");
        in.U16(), in.U16();
        if (in.U16() != r.width || in.U16() != r.height) return fail("image size");
        if (in.U8() != 0) return fail("image flags");
        r.minimumCodeSize = in.U8();
        for (uint8_t n; (n = in.U8()) != 0 && !in.failed;) {
            r.subBlockSizes.push_back(n);
            if (in.at + n > size) return fail("sub-block past the end");
            stream.insert(stream.end(), data + in.at, data + in.at + n);
            in.at += n;
        }
    }
    if (r.minimumCodeSize < 2 || r.minimumCodeSize > 8) return fail("code size");
    // LZW, as a decoder would read it: the width grows when the next entry
    // reaches the width's range, up to 12 bits.
    const int32_t clear = 1 << r.minimumCodeSize, end = clear + 1;
    std::vector<Bytes> dictionary;
    // The two empty entries hold the places of the clear and end codes, so with 8-bit pixels the
    // first added string is 258.
    auto reset = [&] {
        dictionary.assign(size_t(clear + 2), Bytes{});
        for (int32_t i = 0; i < clear; ++i)
            dictionary[size_t(i)] = Bytes{uint8_t(i)};
    };
    reset();
    int32_t width = r.minimumCodeSize + 1;
    size_t bit = 0;
    int32_t previous = -1;
    bool ended = false;
    while (!ended) {
        // The whole code must be in the stream before its bits are read, lowest bit first.
        if (bit + size_t(width) > stream.size() * 8) return fail("codes end without the end code");
        int32_t code = 0;
        for (int32_t b = 0; b < width; ++b, ++bit)
            code |= ((stream[bit / 8] >> (bit % 8)) & 1) << b;
        r.codes.push_back({code, width});
        if (code == clear) {
            reset();
            width = r.minimumCodeSize + 1;
            previous = -1;
            continue;
        }
        if (code == end) {
            ended = true;
            break;
        }
        Bytes entry;
        if (code < int32_t(dictionary.size()) && !(code >= clear && code <= end)) {
            entry = dictionary[size_t(code)];
            if (previous >= 0 && dictionary.size() < 4096) {
                Bytes added = dictionary[size_t(previous)];
                added.push_back(entry[0]);
                dictionary.push_back(added);
            }
        } else if (code == int32_t(dictionary.size()) && previous >= 0) {
            // The code names the entry about to be made: the previous string plus its own first
            // byte. For three pixels of 0 the codes 0, 258 give {0} and then {0, 0}.
            entry = dictionary[size_t(previous)];
            entry.push_back(entry[0]);
            dictionary.push_back(entry);
        } else {
            return fail("code out of the table");
        }
        r.pixels.insert(r.pixels.end(), entry.begin(), entry.end());
        previous = code;
        // With 8-bit pixels the table reaches 512 entries while codes are 9 bits wide, and the
        // next code is read in 10.
        if (int32_t(dictionary.size()) == (1 << width) && width < 12) ++width;
    }
    if (int64_t(r.pixels.size()) != int64_t(r.width) * r.height) return fail("pixel count");
    r.ok = r.trailer;
    if (!r.ok) r.error = "no trailer";
    return r;
}

// A null handle becomes no bytes and fails as "signature", so callers need only look at ok.
GifReading ReadGif(Handle gif) {
    Bytes bytes = BytesOf(gif);
    return ReadGif(bytes.data(), bytes.size());
}

Bytes BytesOf(Handle h) {
    if (!h) return {};
    const auto* p = reinterpret_cast<const uint8_t*>(TbxDeref(h));
    return Bytes(p, p + TbxGetHandleSize(h));
}

bool WriteFileBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

std::string CommandOutput(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    std::array<char, 4096> chunk;
    for (size_t n; (n = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0;)
        out.append(chunk.data(), n);
    ::pclose(pipe);
    return out;
}

bool ProgramAnswers(const std::string& command, const std::string& mark) {
    return CommandOutput(command + " 2>/dev/null").find(mark) != std::string::npos;
}
