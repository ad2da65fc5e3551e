// The arithmetic of text output that needs no port: device advances that
// follow a reference printer without adding up rounding errors, and the
// rotation of a text bitmap for fonts that cannot turn themselves.
#pragma once

#include <cstdint>
#include <vector>

// Device advances from printer widths: c = remainder, s = 0; for each width
// v, c += v / ratio, advance = trunc(c + 0.5 - s), s += advance; the
// remainder becomes c - s.
void DeviceAdvances(const uint16_t* widths, int32_t count, double ratio, float& remainder,
                    int* advances);

// Bytes of one row of `width` pixels at the depth (1, 2, 4, 8, 16, 24, 32),
// rounded up to the alignment when it is 2, 4, 8 or 16.
int32_t BitmapRowBytes(int32_t width, int32_t depth, int32_t alignment);

// The bitmap `bits` (width × height at the depth, `rowBytes` a row; its
// top-left at (left, top) in the coordinates it turns about) turned
// counter-clockwise on the screen by `angle` degrees. The answer's rows are
// BitmapRowBytes(*outWidth, depth, rowAlignment) long; the turned box's
// top-left is (*offsetX, *offsetY). Angles within 0.01 degree of 90, 180
// and 270 are transposed pixel by pixel (*transposed says so). Depth 1
// starts all set and carries over only the source's 0 bits; other depths
// start from `fill` bytes. Empty for a depth not listed or a bitmap too
// large to turn.
std::vector<uint8_t> RotateBitmap(double angle, const uint8_t* bits, int32_t rowBytes, int32_t left,
                                  int32_t top, int32_t width, int32_t height, int32_t* offsetX,
                                  int32_t* offsetY, int32_t* outWidth, int32_t* outHeight,
                                  int32_t depth, int32_t rowAlignment, uint8_t fill,
                                  bool* transposed = nullptr);
