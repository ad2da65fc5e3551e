// Pictures to and from the system clipboard's bitmaps and metafiles.
//
// A picture made from a metafile keeps the metafile inside it, in picture
// comments of kind 100 that begin with 'QZ05' and a tag (all values most
// significant byte first): a 20-byte start comment (0x5374: the frame, the
// metafile's size, its kind: 3 a Windows metafile, 4 an enhanced one), the
// metafile's bytes in comments of at most 32000 bytes after a 6-byte head
// (0x4550), then a 6-byte end comment (0x456E). Between start and data the
// picture draws the metafile itself, so any reader shows it. Such a picture
// goes back to the clipboard as the metafile it carries.
#pragma once

#include "platform/toolbox/MacTypes.h"
#include "platform/win32/Metafiles.h"

#include <cstdint>
#include <vector>

enum : int16_t { kEmbeddedWindowsMetafile = 3, kEmbeddedEnhancedMetafile = 4 };
constexpr int16_t kMetafileCommentKind = 100;
constexpr int32_t kMetafileCommentData = 32000;
// Bitmaps larger than this in either direction, or of more pixels than the
// second limit, are not turned into pictures.
constexpr int32_t kLargestBitmapSide = 15000;
constexpr int64_t kLargestBitmapPixels = 64LL * 1000 * 1000;

struct EmbeddedMetafile {
    int16_t kind = 0;
    Rect frame{};
    std::vector<uint8_t> bits;
};

// The comments' bytes (without the comment opcodes).
std::vector<uint8_t> MetafileStartComment(const Rect& frame, uint32_t size, int16_t kind);
std::vector<uint8_t> MetafileDataComment(const uint8_t* bytes, int32_t length);
std::vector<uint8_t> MetafileEndComment();

// A picture of the frame carrying the metafile's bytes of the kind; 0 when
// memory is short or the bytes are not a sound metafile.
Handle WrapMetafileAsPicture(const Rect& frame, int16_t kind, const uint8_t* bits, uint32_t size);
// The metafile a picture carries; false when it carries none (or its
// comments are damaged: sizes that disagree, no end).
bool FindEmbeddedMetafile(Handle picture, EmbeddedMetafile* out);

// The picture frame of a clipboard metafile's extents by mapping mode
// (pixels at 96 per inch); an empty frame when the extents say nothing.
Rect MetafilePictureFrame(const win32::METAFILEPICT& picture);
// CF_METAFILEPICT and CF_ENHMETAFILE as pictures (0 when unusable).
Handle ClipboardMetafileToPicture(const win32::METAFILEPICT& picture);
Handle EnhMetafileToPicture(win32::HENHMETAFILE metafile);

// The picture drawn, its frame at the origin on white, into a 32-bit
// bitmap of the frame's size; null for an empty frame or short memory.
win32::HBITMAP PictureToBitmap(Handle picture);
// A bitmap as a picture of its pixels; 0 for a bitmap past the limits.
Handle DibToPicture(win32::HBITMAP bitmap);

// The picture as an enhanced metafile (the one it carries, else one that
// draws its pixels) or as a Windows metafile; null when it cannot be made.
// The subtype is accepted for the plug-ins that name one.
void* PictureToEnhMetafile(Handle picture, FourCharCode subtype);
void* PictureToMetafile(Handle picture, FourCharCode subtype);
