// The image file formats our QuickTime stand-in reads and writes: PNG
// (libpng), JPEG (libjpeg-turbo), BMP and GIF (read only; our own readers).
//
// Every reader takes the whole file in memory, reads nothing outside it, and
// answers false for anything it cannot read whole, leaving the image as it
// was. An image is at most kMaxImageSide pixels on a side (the PICT frame
// and pixel map hold 16-bit coordinates and 14-bit row bytes) and at most
// kMaxImagePixels pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct DecodedImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels; // 0x00RRGGBB, rows top down
};

constexpr int32_t kMaxImageSide = 4095;
constexpr int64_t kMaxImagePixels = int64_t(1) << 24;

enum class ImageFormat { Unknown, Png, Jpeg, Bmp, Gif };

// The format the bytes start like.
ImageFormat SniffImageFormat(const uint8_t* data, size_t size);

bool DecodePng(const uint8_t* data, size_t size, DecodedImage* image);
bool DecodeJpeg(const uint8_t* data, size_t size, DecodedImage* image);
bool DecodeBmp(const uint8_t* data, size_t size, DecodedImage* image);
bool DecodeGif(const uint8_t* data, size_t size, DecodedImage* image);
// The reader of the format the bytes start like.
bool DecodeImage(const uint8_t* data, size_t size, DecodedImage* image);

// An RGB PNG, and a baseline JPEG of quality 1 to 100; false when the image
// is empty or too large.
bool EncodePng(const DecodedImage& image, std::vector<uint8_t>* out);
bool EncodeJpeg(const DecodedImage& image, int quality, std::vector<uint8_t>* out);
