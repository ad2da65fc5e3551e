#include "platform/toolbox/ResourceByteOrder.h"

#include <bit>
#include <cstring>
#include <utility>

namespace {

constexpr bool kHostIsBig = std::endian::native == std::endian::big;

// One pass over a resource's data in one direction. Offsets are 64-bit so
// that sums built from counts read out of the data never wrap.
struct Walk {
    uint8_t* data;
    int64_t size;
    bool toHost;

    bool Inside(int64_t offset, int64_t length) const {
        return offset >= 0 && length >= 0 && offset <= size && length <= size - offset;
    }
    void Swap16(int64_t offset) const {
        if (kHostIsBig || !Inside(offset, 2)) return;
        std::swap(data[offset], data[offset + 1]);
    }
    void Swap32(int64_t offset) const {
        if (kHostIsBig || !Inside(offset, 4)) return;
        std::swap(data[offset], data[offset + 3]);
        std::swap(data[offset + 1], data[offset + 2]);
    }
    // The 16-bit value at offset in host order, whichever side of its swap
    // it is read on; 0 when it lies outside the data.
    int16_t HostValue(int64_t offset) const {
        if (!Inside(offset, 2)) return 0;
        int16_t v;
        std::memcpy(&v, data + offset, 2);
        return v;
    }
    // Swaps a 16-bit field that a later step uses as a number, and answers it
    // in host order: read after the swap going to host order, before it going
    // to file order.
    int16_t Count16(int64_t offset) const {
        if (toHost) {
            Swap16(offset);
            return HostValue(offset);
        }
        int16_t v = HostValue(offset);
        Swap16(offset);
        return v;
    }
};

constexpr ResType kStringList = MakeFourCharCode("STR#");
constexpr ResType kPatternList = MakeFourCharCode("PAT#");
constexpr ResType kPicture = MakeFourCharCode("PICT");
constexpr ResType kPalette = MakeFourCharCode("pltt");
constexpr ResType kColorIcon = MakeFourCharCode("cicn");
constexpr ResType kColorTable = MakeFourCharCode("clut");
constexpr ResType kAnimatedCursor = MakeFourCharCode("acur");
constexpr ResType kSound = MakeFourCharCode("snd ");
constexpr ResType kMenu = MakeFourCharCode("MENU");
constexpr ResType kMenuBar = MakeFourCharCode("MBAR");
constexpr ResType kStyles = MakeFourCharCode("styl");

// A colour table at offset: seed, flags, the entry count less one, then the
// entries of four 16-bit words (value, red, green, blue).
void ConvertColorTable(const Walk& w, int64_t table) {
    w.Swap32(table);
    w.Swap16(table + 4);
    int64_t entries = int64_t(w.Count16(table + 6)) + 1;
    for (int64_t i = 0; i < entries && w.Inside(table + 8 + i * 8, 8); ++i)
        for (int64_t at = 0; at < 8; at += 2)
            w.Swap16(table + 8 + i * 8 + at);
}

// Frame count, spare word, then one 4-byte entry per frame: the cursor id
// and a spare word that the loader later overwrites with the frame's handle.
void ConvertAnimatedCursor(const Walk& w) {
    int64_t count = w.Count16(0);
    w.Swap16(2);
    for (int64_t i = 0; i < count && w.Inside(4 + i * 4, 4); ++i) {
        w.Swap16(4 + i * 4);
        w.Swap16(6 + i * 4);
    }
}

void ConvertPalette(const Walk& w) {
    int64_t count = w.Count16(0);
    for (int64_t at = 2; at < 16; at += 2)
        w.Swap16(at);
    for (int64_t i = 0; i < count && w.Inside(16 + i * 16, 16); ++i)
        for (int64_t at = 0; at < 16; at += 2)
            w.Swap16(16 + i * 16 + at);
}

// A bitmap record (base address, row bytes, bounds) at offset; answers the
// bytes of its rows (row bytes without the flag bits, times the height).
int64_t ConvertBitmapRecord(const Walk& w, int64_t at) {
    w.Swap32(at);
    int64_t rowBytes = w.Count16(at + 4) & 0x3FFF;
    int64_t top = w.Count16(at + 6);
    w.Swap16(at + 8);
    int64_t bottom = w.Count16(at + 10);
    w.Swap16(at + 12);
    return bottom > top ? rowBytes * (bottom - top) : 0;
}

void ConvertColorIcon(const Walk& w) {
    // Pixel map: base address, row bytes and bounds, then its own fields.
    ConvertBitmapRecord(w, 0);
    w.Swap16(14); // version
    w.Swap16(16); // pack type
    for (int64_t at : {18, 22, 26})
        w.Swap32(at); // pack size, resolutions
    for (int64_t at : {30, 32, 34, 36})
        w.Swap16(at); // pixel type and sizes
    for (int64_t at : {38, 42, 46})
        w.Swap32(at); // plane bytes, colour table, reserved
    int64_t maskBytes = ConvertBitmapRecord(w, 50);
    int64_t imageBytes = ConvertBitmapRecord(w, 64);
    w.Swap32(78); // data handle
    ConvertColorTable(w, 82 + maskBytes + imageBytes);
}

// A sampled sound of one buffer command: format, data type count, data
// type, options, command count, command and its two parameters, then the
// sound header (sample pointer, count, rate, loop points); the encoding,
// base frequency and samples are bytes.
void ConvertSound(const Walk& w) {
    for (int64_t at : {0, 2, 4})
        w.Swap16(at);
    w.Swap32(6);
    for (int64_t at : {10, 12, 14})
        w.Swap16(at);
    for (int64_t at : {16, 20, 24, 28, 32, 36})
        w.Swap32(at);
}

// The run count, then runs of 20 bytes: the 32-bit start, line height,
// ascent and font (16-bit), the face and filler bytes, the size and three
// 16-bit colour components.
void ConvertStyles(const Walk& w) {
    int64_t count = w.Count16(0);
    for (int64_t i = 0; i < count && w.Inside(2 + i * 20, 20); ++i) {
        int64_t run = 2 + i * 20;
        w.Swap32(run);
        for (int64_t at : {4, 6, 8, 12, 14, 16, 18})
            w.Swap16(run + at);
    }
}

} // namespace

bool ConvertStandardResource(int16_t direction, ResType type, int32_t size, uint8_t* data) {
    Walk w{data, data ? int64_t(size) : 0, direction != 0};
    switch (type) {
    case kStringList:
    case kPatternList:
        w.Swap16(0);
        return true;
    case kPicture:
        for (int64_t at = 0; at < 10; at += 2)
            w.Swap16(at);
        return true;
    case kPalette:
        ConvertPalette(w);
        return true;
    case kColorIcon:
        ConvertColorIcon(w);
        return true;
    case kColorTable:
        ConvertColorTable(w, 0);
        return true;
    case kAnimatedCursor:
        ConvertAnimatedCursor(w);
        return true;
    case kSound:
        ConvertSound(w);
        return true;
    case kMenuBar: {
        int64_t count = w.Count16(0);
        for (int64_t i = 0; i < count && w.Inside(2 + 2 * i, 2); ++i)
            w.Swap16(2 + 2 * i);
        return true;
    }
    case kStyles:
        ConvertStyles(w);
        return true;
    case kMenu:
        for (int64_t at = 0; at < 10; at += 2)
            w.Swap16(at);
        w.Swap32(10);
        return true;
    default:
        return false;
    }
}
