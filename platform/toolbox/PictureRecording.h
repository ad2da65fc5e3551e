// What a recorded picture holds beyond its header: drawings kept as pixels.
#pragma once

#include "platform/toolbox/Pictures.h"
#include "platform/win32/Metafiles.h"

#include <cstdint>
#include <vector>

// Appends, in file order, one direct-bits opcode copying the 32-bit pixels
// (0x00RRGGBB, rows of `width`) onto the destination: a pixel map whose rows
// are PackBits-packed red, green and blue planes. The platform's one writer
// of such opcodes.
void AppendDirectBitsOpcode(std::vector<uint8_t>& out, const uint32_t* pixels, int32_t width, int32_t height,
                            const Rect& destination);

// Draws the enhanced metafile into the picture being recorded: the metafile
// is played over white into pixels of the picture's frame, which one
// direct-bits opcode then holds (the drawing's vector form is not kept,
// every pixel is). Nothing without a recording or a metafile.
void TbxDrawObjectIntoPicture(win32::HENHMETAFILE metafile);
