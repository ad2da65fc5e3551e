// What a picture's opcodes are played onto. The one walk over a picture
// (PicturePlayer.cpp) reads the opcodes, keeps the picture's own state
// (pen position, text origin, the shapes "the same" opcodes repeat) and maps
// every coordinate from the frame onto the destination; a target then does
// the drawing. TbxDrawPicture plays onto the current port through its
// drawing calls; the print manager's PDF pages (PicturePdf.cpp) play the
// same walk onto a PDF page's content.
//
// Coordinates reach a target mapped; sizes (pen, text, oval corners) are
// scaled. Shape kinds and verbs are those of the picture opcodes: kind
// 0x0030 rectangles, 0x0040 rounded rectangles (a and b the corner oval's
// size), 0x0050 ovals, 0x0060 arcs (a the start angle, b the arc's angle);
// verbs frame 0, paint 1, erase 2, invert 3, fill 4 (with its pattern).
#pragma once

#include "platform/toolbox/Pictures.h"

class PictureTarget {
public:
    virtual ~PictureTarget() = default;

    // The picture's state changes, as its opcodes give them.
    virtual void PenSize(int16_t width, int16_t height) = 0;
    virtual void PenMode(int16_t mode) = 0;
    virtual void PenPattern(const Pattern& pattern) = 0;
    virtual void BackPattern(const Pattern& pattern) = 0;
    virtual void ForeColor(const RGBColor& color) = 0;
    virtual void BackColor(const RGBColor& color) = 0;
    virtual void TextFont(int16_t font) = 0;
    virtual void TextFace(int16_t face) = 0;
    virtual void TextSize(int16_t size) = 0;
    virtual void TextMode(int16_t mode) = 0;
    // The picture's clip region (a region handle, mapped): drawing from now
    // on stays inside it and inside whatever the target clips to itself.
    virtual void ClipRegion(Handle region) = 0;

    // The drawing.
    virtual void Line(Point from, Point to) = 0;
    virtual void Shape(uint16_t kind, int verb, const Rect& rect, const Pattern* fill, int16_t a, int16_t b) = 0;
    virtual void Poly(int verb, const Point* points, int16_t count, const Pattern* fill) = 0;
    virtual void Region(int verb, Handle region, const Pattern* fill) = 0;
    // Text with its baseline's start at the point.
    virtual void Text(Point at, const uint8_t* bytes, int16_t count) = 0;
    // Pixels of the source's sourceRect onto destinationRect (mapped).
    virtual void Bits(const BitMap* source, const Rect& sourceRect, const Rect& destinationRect, int16_t mode,
                      Handle maskRegion) = 0;
    // Where a width x height block of 32-bit pixels copied one for one onto
    // destinationRect (mapped) with the source copy mode and no mask may be
    // written in place: the first pixel, with the row length in pixels in
    // *stride. Null: the pixels go through Bits.
    virtual uint32_t* DirectPixels(const Rect&, int32_t, int32_t, int32_t*) { return nullptr; }
    // A picture comment (the data in a handle of the size, 0 without).
    virtual void Comment(int16_t, int16_t, Handle) {}
    // The port a QuickTime image is handed to the image hook with; null:
    // images are skipped.
    virtual GrafPtr ImagePort() { return nullptr; }
};

// Where the current port's own pixels take a width x height block of
// 32-bit pixels copied (source copy, no mask) one for one onto the
// destination rectangle (local coordinates): the first pixel, with the
// surface's row length in pixels in *stride; the rectangle is marked as
// drawn. Null, and the copy goes through TbxCopyBits, unless the block
// lies wholly inside the port's surface and its rectangular clip, the
// port is 32-bit with the standard bits procedure, and nothing records
// the drawing (a picture, a region, the drawing recorder). The port
// target's DirectPixels.
uint32_t* TbxDirectCopyPixels(const Rect& destinationRect, int32_t width, int32_t height, int32_t* stride);

// Plays the picture onto the target, its frame mapped onto the destination.
// False when the handle holds no picture the walk knows (too short, an
// empty frame, no version opcode); a damaged picture plays up to the damage
// and answers true.
bool PlayPictureOnto(Handle picture, const Rect& destination, PictureTarget& target);
