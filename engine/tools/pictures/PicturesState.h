// The pictures subsystem's global state: the GIF encoder's one set of
// tables and accumulators, and the engine's two shared picture caches.
#pragma once

#include <cstdint>

class PictureCache;
class PictureRefArray2;

constexpr int32_t kGifHashSize = 5003;
constexpr int32_t kGifCodeLimit = 4096;
constexpr int32_t kGifWidthLimit = 12;
// A packet holds at most 254 bytes; byte 0 keeps room for its count.
constexpr int32_t kGifPacketMax = 254;

// The LZW encoder of the GIF writer. The pixel source advances a byte
// pointer, multiplying only when a row ends; codes go out least significant
// bit first through the bit accumulator into 254-byte packets.
struct GifEncoderState {
    // Pixel source.
    const uint8_t* pixel = nullptr;
    const uint8_t* base = nullptr;
    int32_t stride = 0;
    int32_t width = 0;
    int64_t pixelsLeft = 0;
    int32_t column = 0;
    int32_t row = 0;
    // Hash table (-1 an empty slot) and the codes beside it.
    int32_t hashModulus = kGifHashSize;
    int32_t keys[kGifHashSize];
    uint16_t codes[kGifHashSize];
    // Code state.
    int32_t initialWidth = 0;
    int32_t codeWidth = 0;
    int32_t largestCode = 0;
    int32_t widthLimit = kGifWidthLimit;
    int32_t codeLimit = kGifCodeLimit;
    int32_t clearCode = 0;
    int32_t endCode = 0;
    int32_t nextCode = 0;
    bool clearFlag = false;
    // Bit and packet accumulators.
    uint32_t accumulator = 0;
    int32_t bitCount = 0;
    uint8_t packet[256];
    int32_t packetCount = 0;
};

struct PicturesState {
    GifEncoderState gif;
    // Library pictures by number (made on first use; they live as long as
    // the program).
    PictureRefArray2* libraryPictures = nullptr;
    // The engine's colour-icon cache, as handed over by SetPictureCache.
    PictureCache* iconCache = nullptr;
};

extern PicturesState gPictures;

// Empties the library-picture cache, forgets the icon cache (its owner
// frees it) and resets the encoder (tests).
void ResetPicturesState();
