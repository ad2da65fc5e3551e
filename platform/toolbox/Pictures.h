// Recorded pictures and offscreen graphics worlds, in the least form the
// engine's picture operators need until pictures are drawn for real.
//
// A picture handle holds a version-2 'PICT', big-endian as in a file: the
// 16-bit size (the low 16 bits of the handle size), the frame (top, left,
// bottom, right), the version opcodes, the extended header with the frame as
// its source rectangle, and the end opcode. What is drawn while a picture is
// open goes to the presentation log (TbxPresentationLog), not into the
// picture's opcodes; frames and sizes are real.
//
// An offscreen graphics world is a port whose portBits addresses a cleared
// pixel buffer of the world's bounds, as TbxCopyBits reads it.
#pragma once

#include "platform/toolbox/Presentation.h"

using GWorldPtr = GrafPort*;

// Bytes of a picture that holds nothing but its header and end opcode.
constexpr int32_t kEmptyPictureSize = 42;

// Starts recording a picture of that frame (recorded "OpenPicture t l b r");
// 0 when no memory is left. One picture records at a time: opening another
// ends the first.
Handle TbxOpenPicture(const Rect* frame);
// Ends the recording: appends the end opcode and stores the size word.
void TbxClosePicture();
// Draws the picture scaled into the rectangle of the current port (recorded
// "DrawPicture t l b r"); nothing for a null or empty handle.
void TbxDrawPicture(Handle picture, const Rect* destination);
// The frame stored in a picture; the empty rectangle for a handle shorter
// than the frame.
void TbxGetPictureFrame(Handle picture, Rect* frame);

// A new offscreen world of the bounds and pixel depth (1 to 32), its pixels
// cleared; 0 or -108 when no memory is left (the world is then null).
OSErr TbxNewGWorld(GWorldPtr* world, int16_t depth, const Rect* bounds);
void TbxDisposeGWorld(GWorldPtr world);

// The exclusive-or transfer mode of TbxCopyBits (kSrcOrMode is the "or").
constexpr int16_t kSrcXorMode = 2;
