/*
 * Maps bytes of 128 and above through a 128-entry table or its inverse, which is computed at
 * compile time, and passes lower bytes unchanged. The outgoing converter may turn one byte into
 * two or three, so it checks the room for each character and copies its source first when
 * converting in place. The incoming converter writes at most one byte for each byte read and needs
 * no copy.
 */
#include "engine/util/text/CharacterSets.h"

#include <vector>

namespace {

// Mac OS Roman 128 + i to Windows-1252.
constexpr uint8_t kMacToWindows[128] = {
    196, 197, 199, 201, 209, 214, 220, 225, 224, 226, 228, 227, 229, 231, 233, 232,
    234, 235, 237, 236, 238, 239, 241, 243, 242, 244, 246, 245, 250, 249, 251, 252,
    134, 176, 162, 163, 167, 149, 182, 223, 174, 169, 153, 180, 168, 128, 198, 216,
    129, 177, 141, 142, 165, 181, 143, 144, 222, 254, 157, 170, 186, 166, 230, 248,
    191, 161, 172, 178, 131, 179, 185, 171, 187, 133, 160, 192, 195, 213, 140, 156,
    150, 151, 147, 148, 145, 146, 247, 190, 255, 159, 189, 164, 139, 155, 138, 154,
    135, 183, 130, 132, 137, 194, 202, 193, 203, 200, 205, 206, 207, 204, 211, 212,
    173, 210, 218, 219, 217, 208, 136, 152, 175, 188, 221, 215, 184, 158, 240, 253,
};

struct Inverse {
    uint8_t table[128];
    constexpr Inverse() : table() {
        // The inverse is complete only while the table holds each value of 128 to 255 once. Entry
        // 0 is 196, so slot 68 of the inverse becomes 128; a duplicate value would leave some
        // other slot at 0.
        for (int i = 0; i < 128; ++i) table[kMacToWindows[i] - 128] = uint8_t(128 + i);
    }
};
constexpr Inverse kWindowsToMac;

constexpr uint8_t kReturn = 13, kLineFeed = 10, kEllipsis = 201, kFullStop = 46;

} // namespace

uint8_t MacToWindowsByte(uint8_t b) { return b < 128 ? b : kMacToWindows[b - 128]; }
uint8_t WindowsToMacByte(uint8_t b) { return b < 128 ? b : kWindowsToMac.table[b - 128]; }

int32_t ConvertMacToWindows(const uint8_t* source, uint8_t* destination, int32_t length, int32_t capacity) {
    if (length <= 0 || capacity <= 0) return 0;
    // Converting in place grows the text: the source is read from a copy.
    std::vector<uint8_t> copy;
    if (source == destination) {
        copy.assign(source, source + length);
        source = copy.data();
    }
    int32_t out = 0;
    for (int32_t i = 0; i < length; ++i) {
        const uint8_t b = source[i];
        if (b == kReturn) {
            // Room for the whole pair is checked before either byte is written, so a line ending
            // is never cut in half.
            if (out + 2 > capacity) break;
            destination[out++] = kReturn;
            destination[out++] = kLineFeed;
        } else if (b == kEllipsis) {
            if (out + 3 > capacity) break;
            destination[out++] = kFullStop;
            destination[out++] = kFullStop;
            destination[out++] = kFullStop;
        } else {
            if (out + 1 > capacity) break;
            destination[out++] = MacToWindowsByte(b);
        }
    }
    return out;
}

int32_t ConvertWindowsToMac(const uint8_t* source, uint8_t* destination, int32_t length, int32_t capacity) {
    int32_t out = 0;
    // In place, out never passes i, so no unread byte is overwritten.
    for (int32_t i = 0; i < length && out < capacity; ++i) {
        const uint8_t b = source[i];
        if (b == 0) break;
        if (b == kLineFeed) continue;
        destination[out++] = WindowsToMacByte(b);
    }
    return out;
}
