#include "framework/foundation/ResourceFlip.h"

#include <algorithm>
#include <cstring>

void SwapShort(void* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    v = __builtin_bswap16(v);
    std::memcpy(p, &v, 2);
}

void SwapLong(void* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    v = __builtin_bswap32(v);
    std::memcpy(p, &v, 4);
}

void SwapDouble(void* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    v = __builtin_bswap64(v);
    std::memcpy(p, &v, 8);
}

void SwapShortArray(void* p, int32_t n) {
    for (int32_t i = 0; i < n; ++i)
        SwapShort(static_cast<uint8_t*>(p) + 2 * i);
}

void SwapLongArray(void* p, int32_t n) {
    for (int32_t i = 0; i < n; ++i)
        SwapLong(static_cast<uint8_t*>(p) + 4 * i);
}

void SwapDoubleArray(void* p, int32_t n) {
    for (int32_t i = 0; i < n; ++i)
        SwapDouble(static_cast<uint8_t*>(p) + 8 * i);
}

void StoreDoubleMsbFirst(void* p) {
    // High word first, each word MSB first: on a little-endian host that is
    // the full reversal of the eight bytes.
    SwapDouble(p);
}

namespace {

// One conversion in progress: the data, its size and the direction. Offsets
// are 64-bit so that a walk driven by large counts cannot wrap around.
struct FlipWalk {
    uint8_t* data;
    int64_t size;
    bool toHost;

    bool Whole(int64_t at, int64_t width) const { return at >= 0 && at + width <= size; }

    void S(int64_t at) {
        if (Whole(at, 2)) SwapShort(data + at);
    }
    void L(int64_t at) {
        if (Whole(at, 4)) SwapLong(data + at);
    }

    // Swaps a 16-bit count (or any field that steers the walk) and answers
    // its value in host order; -1 when the field is not whole.
    int32_t C(int64_t at) {
        if (!Whole(at, 2)) return -1;
        if (toHost) SwapShort(data + at);
        uint16_t value;
        std::memcpy(&value, data + at, 2);
        if (!toHost) SwapShort(data + at);
        return value;
    }

    // Every 16-bit value from `at` to the end of the data.
    void Shorts(int64_t at) {
        for (; Whole(at, 2); at += 2)
            SwapShort(data + at);
    }

    // Up to `count` records of `length` bytes from `from`; stops at the end of
    // the data. `each` converts the record starting at the offset it is given.
    template <typename Each> void Records(int64_t from, int64_t length, int32_t count, Each each) {
        for (int32_t i = 0; i < count; ++i) {
            int64_t at = from + i * length;
            if (at >= size) return;
            each(at);
        }
    }

    // A count at `countAt` and that many records of `length` bytes right after it.
    template <typename Each> void List(int64_t countAt, int64_t length, Each each) {
        int32_t count = C(countAt);
        Records(countAt + 2, length, count, each);
    }

    // The five 32-bit words that open every control description.
    void ControlHead() {
        for (int64_t at = 0; at <= 16; at += 4)
            L(at);
    }

    void CharacterMap();    // 'macu', 'winu'
    void CharacterRanges(); // 'umac', 'uwin'
};

// A width at 0, then either 256 16-bit values (width 1) or a count at 2 and
// records of a 16-bit code followed by `width` bytes padded to an even count.
void FlipWalk::CharacterMap() {
    int32_t width = C(0);
    if (width < 0) return;
    if (width == 1) {
        for (int64_t i = 0; i < 256; ++i)
            S(2 + 2 * i);
        return;
    }
    int32_t count = C(2);
    Records(4, 2 + ((width + 1) & ~1), count, [this](int64_t at) { S(at); });
}

// A width at 0 (padded to even), a count of ranges at 2, then ranges from 4:
// first and last code, followed by (last - first + 1) entries of `width` bytes.
void FlipWalk::CharacterRanges() {
    int32_t raw = C(0);
    if (raw < 0) return;
    int64_t width = (raw + 1) & ~1;
    int32_t ranges = C(2);
    int64_t at = 4;
    for (int32_t i = 0; i < ranges && at < size; ++i) {
        int32_t first = C(at);
        int32_t last = C(at + 2);
        // A range that runs backwards has no length; the rest cannot be found.
        if (first < 0 || last < first) return;
        at += 4 + (last - first + 1) * width;
    }
}

constexpr ResType T(const char (&text)[5]) {
    return MakeFourCharCode(text);
}

} // namespace

uint8_t FlipResourceData(int16_t direction, ResType type, int32_t size, void* data) {
    FlipWalk w{static_cast<uint8_t*>(data), data ? std::max<int64_t>(size, 0) : 0, direction != 0};
    switch (type) {
    case T("XBUT"):
        w.ControlHead();
        w.S(52), w.S(54);
        break;
    case T("XCHK"):
    case T("XRAD"):
        w.ControlHead();
        w.S(52);
        break;
    case T("XCCH"):
        w.ControlHead();
        w.S(20), w.S(22), w.S(24);
        break;
    case T("XEDT"):
        w.ControlHead();
        w.S(52), w.S(54), w.S(56);
        break;
    case T("XTXT"):
        w.ControlHead();
        w.S(20), w.S(22);
        break;
    case T("XKLI"):
        w.ControlHead();
        w.S(20);
        break;
    case T("XICO"):
        w.ControlHead();
        w.S(52);
        w.Shorts(54);
        break;
    case T("XMBU"):
        w.ControlHead();
        w.S(52), w.S(54), w.L(56), w.S(60);
        break;
    case T("XDRP"):
        w.ControlHead();
        w.S(52), w.S(54), w.S(56), w.L(58);
        w.List(64, 66, [&w](int64_t at) { w.S(at); });
        break;
    case T("XDRE"):
        w.L(0), w.L(4), w.S(8);
        break;
    case T("XDVE"):
        w.L(0);
        break;
    case T("XBAR"):
    case T("XMBA"): {
        // The same bar layout; the menu bar's carries a longer header.
        int64_t countAt = type == T("XBAR") ? 42 : 106;
        w.L(2), w.L(6);
        w.List(countAt, 6, [&w](int64_t at) { w.L(at), w.S(at + 4); });
        break;
    }
    case T("XCOM"):
        w.List(0, 36, [&w](int64_t at) { w.L(at); });
        break;
    case T("XKEY"):
        w.List(0, 6, [&w](int64_t at) { w.L(at); });
        break;
    case T("XCAT"): {
        // Groups of a 32-byte head, a count and that many 6-byte records.
        int32_t groups = w.C(0);
        int64_t at = 2;
        for (int32_t g = 0; g < groups && at < w.size; ++g) {
            int32_t count = w.C(at + 32);
            w.Records(at + 34, 6, count, [&w](int64_t r) { w.L(r), w.S(r + 4); });
            at += 34 + 6 * int64_t(std::max(count, 0));
        }
        break;
    }
    case T("XDLC"):
        w.List(0, 22, [&w](int64_t at) {
            w.L(at), w.S(at + 4), w.S(at + 6), w.S(at + 8), w.S(at + 10), w.S(at + 12);
            w.L(at + 14), w.L(at + 18);
        });
        break;
    case T("XDLN"): {
        // Records of a 32-bit value and a length-prefixed text.
        int32_t count = w.C(0);
        int64_t at = 2;
        for (int32_t i = 0; i < count && at < w.size; ++i) {
            w.L(at);
            if (at + 4 >= w.size) break;
            at += 5 + w.data[at + 4];
        }
        break;
    }
    case T("XMNU"):
        w.L(32);
        w.List(36, 48, [&w](int64_t at) {
            w.S(at + 32), w.S(at + 34), w.L(at + 36), w.L(at + 40), w.S(at + 46);
        });
        break;
    case T("XMBR"):
        w.Shorts(64);
        break;
    case T("XPRF"):
        w.L(0);
        w.List(4, 8, [&w](int64_t at) { w.L(at), w.S(at + 4), w.S(at + 6); });
        break;
    case T("XPRO"):
        w.List(32, 4, [&w](int64_t at) { w.L(at); });
        break;
    case T("XTHM"):
        w.S(32), w.S(34);
        w.List(36, 10, [&w](int64_t at) { w.L(at), w.L(at + 4), w.S(at + 8); });
        break;
    case T("FGET"): {
        // Filters of 38 bytes followed by a count of 32-bit values.
        w.S(2), w.S(4), w.S(38);
        int32_t filters = w.C(40);
        int64_t at = 42;
        for (int32_t f = 0; f < filters && at < w.size; ++f) {
            w.L(at + 32);
            int32_t count = w.C(at + 36);
            w.Records(at + 38, 4, count, [&w](int64_t r) { w.L(r); });
            at += 38 + 4 * int64_t(std::max(count, 0));
        }
        break;
    }
    case T("FPUT"):
        w.S(2), w.S(4), w.S(38);
        w.List(40, 44, [&w](int64_t at) { w.L(at + 32), w.L(at + 36), w.L(at + 40); });
        break;
    case T("FMAP"):
        w.List(0, 14, [&w](int64_t at) { w.L(at), w.L(at + 4), w.L(at + 8); });
        break;
    case T("BLFI"):
        w.List(0, 6, [&w](int64_t at) { w.L(at + 2); });
        break;
    case T("TIPS"):
        w.List(0, 4, [&w](int64_t at) { w.S(at), w.S(at + 2); });
        break;
    case T("QSAM"):
        w.S(0), w.S(2);
        break;
    case T("macu"):
    case T("winu"):
        w.CharacterMap();
        break;
    case T("umac"):
    case T("uwin"):
        w.CharacterRanges();
        break;
    case T("XDOK"):
    case T("XIC#"):
    case T("XTH#"):
    case T("lowr"):
    case T("lwra"):
    case T("lwrn"):
    case T("upra"):
    case T("uprn"):
    case T("uppr"):
    case T("uset"):
    case T("sort"):
    case T("char"):
    case T("diac"):
        w.Shorts(0);
        break;
    case T("DOCK"):
        // A resource container carries its own byte order.
        break;
    default:
        return 0;
    }
    return 1;
}
