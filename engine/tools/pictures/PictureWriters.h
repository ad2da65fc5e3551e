// The picture writers: a picture drawn into an offscreen world and encoded
// as a GIF or a WBMP file held in memory, for the picture commands, the web
// server (pictures it cannot send as JPEG) and plug-ins (service 254).
//
// GIF: an 8-bit world in the system palette (Colors.h), written as GIF89a
// with the palette as the global colour table (768 bytes), a graphic control
// block whose transparent colour is the white the world was erased with, and
// the pixels LZW-compressed in sub-blocks of at most 254 bytes. The encoder
// keeps one set of state (the hash and code tables, the bit and packet
// accumulators), reset at every conversion: one conversion at a time, which
// runs to its end without yielding.
//
// WBMP: a 32-bit world reduced to black and white by a dithered copy, then
// written as a type 0 WBMP (one bit a pixel, 1 white), width and height
// each at most 255.
#pragma once

#include "platform/toolbox/MacTypes.h"

struct GrowableBuffer;

// The picture (a 'PICT' handle) as a GIF file in a new handle the caller
// owns; 0 for no picture, an empty frame, a world that cannot be made or no
// memory. The current port, world and the world's pixels are as before
// whatever happens.
Handle ConvertPictureToGif(Handle picture);
// The picture (or none: one white pixel) as a WBMP file in a new handle the
// caller owns; 0 when the worlds or the file cannot be made.
Handle WriteWbmp(Handle picture);

// Reads the pixel at (column, row): non-zero is white.
using WbmpPixelReader = uint32_t (*)(int32_t column, int32_t row, const void* data);
// A WBMP file of height rows and width columns (each cut to 0 to 255) from
// the reader: a new handle holding the header and the rows, nothing more;
// 0 (nothing written) when it cannot be allocated.
Handle EncodeWbmp(int16_t height, int16_t width, WbmpPixelReader reader, const void* data);

// Puts the GIF encoder's state back to its start (the engine does so at
// start-up; every conversion does so again).
void InitGifWriterState();
// Appends the GIF stream of 8-bit pixels (height rows of width bytes,
// `stride` bytes apart) with the colour table (0x00RRGGBB, tableSize
// entries, 1 to 256) to the buffer, which must not swap; the buffer's error
// (0 when everything was appended). Width and height are 1 to 65535.
OSErr EncodeGifPixels(GrowableBuffer* buffer, const uint8_t* pixels, int32_t width, int32_t height, int32_t stride,
                      const uint32_t* table, int32_t tableSize);
