// Pictures and offscreen graphics worlds.
//
// A picture handle holds a version-2 'PICT' in its in-memory form, the one
// the resource manager gives a 'PICT' resource: the 16-bit size (the low 16
// bits of the handle size) and the frame (top, left, bottom, right) in host
// order, then big-endian opcodes as in a file. A recorded picture holds the
// version opcodes, the extended header with the frame as its source
// rectangle, and the end opcode; what is drawn while a picture is open goes
// to the presentation log (TbxPresentationLog), not into its opcodes.
//
// An offscreen graphics world is a port whose portBits addresses a cleared
// pixel buffer of the world's bounds, as TbxCopyBits reads it.
#pragma once

#include "platform/toolbox/Presentation.h"
#include "platform/win32/Gdi.h"

using GWorldPtr = GrafPort*;

// Bytes of a picture that holds nothing but its header and end opcode.
constexpr int32_t kEmptyPictureSize = 42;

// Starts recording a picture of that frame (recorded "OpenPicture t l b r");
// 0 when no memory is left. One picture records at a time: opening another
// ends the first.
Handle TbxOpenPicture(const Rect* frame);
// Ends the recording: appends the end opcode and stores the size word.
void TbxClosePicture();
// Whether a picture is being recorded (between TbxOpenPicture and
// TbxClosePicture).
bool TbxIsRecordingPicture();
// Plays the picture scaled into the rectangle of the current port (recorded
// "DrawPicture t l b r"); nothing for a null or empty handle. See Playing.
void TbxDrawPicture(Handle picture, const Rect* destination);
// The library's picture draw mode (0 until set): how the library renders
// the pictures it plays. This layer plays every picture the same way, so the
// mode is a setting its callers keep and put back. Answers the mode before.
int16_t TbxSetPictureDrawMode(int16_t mode);
int16_t TbxGetPictureDrawMode();
// The frame stored in a picture; the empty rectangle for a handle shorter
// than the frame.
void TbxGetPictureFrame(Handle picture, Rect* frame);

// A new offscreen world of the bounds and pixel depth (1 to 32; 0: the
// screen's), its pixels cleared; 0 or -108 when no memory is left or the
// allocator's failure plan (Memory.h) refuses its pixels (the world is then
// null).
OSErr TbxNewGWorld(GWorldPtr* world, int16_t depth, const Rect* bounds);
void TbxDisposeGWorld(GWorldPtr world);

// The exclusive-or transfer mode of TbxCopyBits (kSrcOrMode is the "or").
constexpr int16_t kSrcXorMode = 2;

// --- Playing -------------------------------------------------------------
// TbxDrawPicture plays version-1 (byte opcodes after 0x1101) and version-2
// pictures through the current port's drawing calls, every coordinate mapped
// from the picture's frame onto the destination rectangle, so a picture
// plays into whatever the port draws on. Bit images pass TbxCopyBits (and so
// the port's drawing-procedure slot). Regions and clip regions are read in
// their classic form (inversion points). Unknown opcodes are skipped by their
// published lengths; anything inconsistent ends the picture, and nothing is
// read outside the handle. The pen, text and clip of the port are as before
// afterwards.

// TbxDrawPicture without its line in the presentation log.
void PlayPictureOpcodes(Handle picture, const Rect* destination);

// The published length of a version-2 opcode's data when it is fixed; -1 for
// the opcodes whose data gives its own length or has a layout of its own.
int32_t PictFixedDataLength(uint16_t opcode);

// A QuickTime image (opcode 0x8200 compressed, 0x8201 uncompressed) handed
// to the image hook (TbxSetCallbackHook) as the data of kPictImageOperation.
// The hook reads the opcode's data, its 32-bit length first, through reader;
// what it leaves unread is skipped after it returns. Without a hook the image
// is skipped.
struct PictImageRequest {
    win32::HDC context;                         // the port's context
    void (*reader)(void* address, int32_t count); // the next bytes; zeros past the data
    Rect bounds;                                // the picture's frame
    uint8_t header[24];                         // the 0x0C00 header data, host order
    int32_t destination[4];                     // left, top, right, bottom, device
    int16_t opcode;
};
constexpr intptr_t kPictImageOperation = 1;

// Unpacks PackBits data from *source until destinationBytes bytes are
// written to *destination, and moves both pointers past what was read and
// written. The source is trusted to hold them (as the classic call does);
// readers of outside data use UnpackBits (Drawing.h), which is bounded.
void TbxUnpackBits(Ptr* source, Ptr* destination, int16_t destinationBytes);
