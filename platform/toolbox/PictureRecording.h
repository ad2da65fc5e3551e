// What a recorded picture holds beyond its header: drawings kept as pixels
// and comments, each reaching the picture through the recording port's
// picture-data procedure.
#pragma once

#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Pictures.h"
#include "platform/win32/Metafiles.h"

#include <cstdint>
#include <vector>

// The picture-data procedure (the putPicProc slot of a port's procedure
// record): takes each piece of opcode bytes, in file order, of what the
// port records. The standard one appends them to the open picture; a
// spooler puts its own in the slot to receive every opcode. As with
// bitsProc, an empty slot (as the standard record leaves it) means the
// standard procedure; so for the comment procedure below.
using PutPicProc = void (*)(const void* data, int16_t byteCount);
void TbxStdPutPic(const void* data, int16_t byteCount);
// The comment procedure (the commentProc slot): the standard one records a
// short comment (0x00A0 kind) when there is no data, else a long one (0x00A1
// kind, size, the data's bytes, padded to an even length).
using CommentProc = void (*)(int16_t kind, int16_t dataSize, Handle data);
void TbxStdComment(int16_t kind, int16_t dataSize, Handle data);
// A comment for whoever reads the picture, through the current port's
// comment procedure (recorded "PicComment <kind> <size>"); nothing is
// recorded into a picture unless the current port is the one recording.
void TbxPicComment(int16_t kind, int16_t dataSize, Handle data);
// The port whose drawing goes into the open picture (the one current at
// TbxOpenPicture); null when none is open.
GrafPtr TbxRecordingPort();

// Appends, in file order, one direct-bits opcode copying the 32-bit pixels
// (0x00RRGGBB, rows of `width`) onto the destination: a pixel map whose rows
// are PackBits-packed red, green and blue planes. The part of the pixels
// copied is `source` when given, else all of them. The platform's one
// writer of such opcodes.
void AppendDirectBitsOpcode(std::vector<uint8_t>& out, const uint32_t* pixels, int32_t width, int32_t height,
                            const Rect& destination, const Rect* source = nullptr);

// Draws the enhanced metafile into the picture being recorded: the metafile
// is played over white into pixels of the picture's frame, which one
// direct-bits opcode then holds (the drawing's vector form is not kept,
// every pixel is). Nothing without a recording or a metafile.
void TbxDrawObjectIntoPicture(win32::HENHMETAFILE metafile);
