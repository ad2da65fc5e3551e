/*
 * Turns Windows and enhanced metafiles and bitmaps into toolbox pictures, and pictures back into
 * bitmaps and metafiles. A metafile is recorded as a drawing anyone can play plus a run of picture
 * comments (start, data pieces, end) with its own bytes, so the way back can lift those bytes out
 * instead of redrawing. A picture without such a run is drawn into a 32-bit world, and its pixels
 * become the bitmap or metafile. Recording and drawing go to the current port, so a temporary
 * world is made current first and the port before returns with its end. Failure is answered with
 * 0, null or false.
 */
#include "engine/services/ClipboardPictures.h"

#include "platform/screen/Surface.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Environment.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/PictureRecording.h"
#include "platform/toolbox/Pictures.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Startup.h"
#include "platform/win32/BitmapSurfaces.h"
#include "platform/win32/Gdi.h"
#include "platform/win32/Printing.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr uint32_t kMarker = 0x515A3035; // 'QZ05'
constexpr uint16_t kStartTag = 0x5374;
constexpr uint16_t kDataTag = 0x4550;
constexpr uint16_t kEndTag = 0x456E;
// Data length of a start comment: 6 bytes of head, 8 of frame, 4 of total size and 2 of kind. The
// reader refuses a start comment of another length.
constexpr int32_t kStartSize = 20;
// The marker (4 bytes) and the tag (2 bytes) that begin the data of our comments.
constexpr int32_t kHeadSize = 6;
// Opcode of a picture comment with data; a 16-bit kind, a 16-bit data length and the data follow
// it.
constexpr uint16_t kLongComment = 0x00A1;
// The widest pixel map a picture holds (rows of at most 16383 bytes) and
// the most pixels one copy of them draws.
constexpr int32_t kLargestTileWidth = 4095;
constexpr int32_t kLargestTilePixels = 1 << 24;
// Pixels per inch of the frame a metafile's extents turn into.
constexpr int32_t kScreenDpi = 96;
// Mapping modes of METAFILEPICT.
enum : int32_t { kMmText = 1, kMmLoMetric = 2, kMmLoEnglish = 4, kMmHiEnglish = 5, kMmTwips = 6 };

// High byte first, as pictures store numbers. The casts drop higher bits, which lets Put32 pass
// its whole value for the low half.
void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v >> 16);
    Put16(out, v);
}
// Read byte by byte, so the position need not be aligned; the caller has checked that the bytes
// are there.
uint32_t Get16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t Get32(const uint8_t* p) { return Get16(p) << 16 | Get16(p + 2); }

std::vector<uint8_t> Head(uint16_t tag) {
    std::vector<uint8_t> out;
    Put32(out, kMarker);
    Put16(out, tag);
    return out;
}

// A port to record into, current while it lives; the port before comes back.
class RecordingWorld {
public:
    // The world starts at the origin whatever the frame's corner, and is at least 1 by 1. When it
    // cannot be made the port stays as it was, so callers test world() before they record or draw.
    explicit RecordingWorld(const Rect& frame) {
        TbxGetPort(&saved_);
        Rect bounds{0, 0, int16_t(std::max(1, frame.bottom - frame.top)), int16_t(std::max(1, frame.right - frame.left))};
        if (TbxNewGWorld(&world_, 32, &bounds) != noErr) world_ = nullptr;
        if (world_) TbxSetPort(world_);
    }
    ~RecordingWorld() {
        // The port goes back before the world is disposed of, so the current port is never a world
        // that is gone.
        TbxSetPort(saved_);
        if (world_) TbxDisposeGWorld(world_);
    }
    GWorldPtr world() const { return world_; }

private:
    GrafPtr saved_ = nullptr;
    GWorldPtr world_ = nullptr;
};

// Records one comment into the open picture through a temporary handle. The length passes as 16
// signed bits, so a data piece and its head must fit in 32767 bytes. Without memory the comment is
// left out; FindEmbeddedMetafile then finds the run incomplete and refuses it.
void Comment(const std::vector<uint8_t>& bytes) {
    Handle data = TbxNewHandle(int32_t(bytes.size()));
    if (!data) return;
    std::memcpy(TbxDeref(data), bytes.data(), bytes.size());
    TbxPicComment(kMetafileCommentKind, int16_t(bytes.size()), data);
    TbxDisposeHandle(data);
}

// The enhanced metafile that shows the kind's bytes (a copy); null when
// they are not sound.
win32::HENHMETAFILE PreviewOf(int16_t kind, const Rect& frame, const uint8_t* bits, uint32_t size) {
    // An enhanced metafile carries its own size, so the frame matters just for the Windows kind
    // below. The caller deletes the result of either.
    if (kind == kEmbeddedEnhancedMetafile) return win32::SetEnhMetaFileBits(size, bits);
    // Extents are in hundredths of a millimetre: a frame 96 pixels wide gives 96 * 2540 / 96 =
    // 2540, one inch.
    win32::METAFILEPICT picture{win32::MM_ANISOTROPIC, (frame.right - frame.left) * 2540 / kScreenDpi,
                                (frame.bottom - frame.top) * 2540 / kScreenDpi, nullptr};
    return win32::SetWinMetaFileBits(size, bits, nullptr, &picture);
}

// Where the comment with the tag starts (at its opcode), from `from`; -1.
int64_t FindComment(const uint8_t* bytes, int64_t size, int64_t from, uint16_t tag) {
    // Tries each byte position instead of parsing opcodes, so it can pass over any drawing in
    // between. The 12 bytes tested are opcode, kind, length, marker and tag; the length is not
    // compared with the size here, which is left to the caller.
    for (int64_t at = std::max<int64_t>(from, 0); at + 12 <= size; ++at) {
        if (Get16(bytes + at) != kLongComment || Get16(bytes + at + 2) != uint16_t(kMetafileCommentKind)) continue;
        if (Get32(bytes + at + 6) == kMarker && Get16(bytes + at + 10) == tag) return at;
    }
    return -1;
}

// The comment's data length and where the next opcode starts.
int64_t CommentLength(const uint8_t* bytes, int64_t at) { return int64_t(Get16(bytes + at + 4)); }
// Data of odd length is followed by a pad byte: 7 bytes of data put the next opcode 6 + 7 + 1 = 14
// bytes on. The result can lie past the end, where FindComment answers -1.
int64_t AfterComment(const uint8_t* bytes, int64_t at) {
    const int64_t length = CommentLength(bytes, at);
    return at + 6 + length + (length & 1);
}

// The form of 32-bit pixels, rows top down.
win32::BITMAPINFO TopDownInfo(int32_t width, int32_t height) {
    win32::BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // A negative height is how a DIB says its rows run top down.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = win32::BI_RGB;
    return info;
}

// Draws the picture on white, its frame at the origin, and hands `use` the
// surface it was drawn on (exactly the frame's size: rows top down) while
// it lives; false for an empty frame or short memory.
template <typename Use>
bool WithPicturePixels(Handle picture, Use use) {
    Rect frame;
    TbxGetPictureFrame(picture, &frame);
    // Just the frame's size is used: a frame from (20, 10) to (220, 110) is drawn at (0, 0) to
    // (200, 100).
    const int32_t width = frame.right - frame.left, height = frame.bottom - frame.top;
    if (width <= 0 || height <= 0) return false;
    RecordingWorld world(frame);
    if (!world.world()) return false;
    // A new world is white already: the picture is drawn straight onto it.
    Rect at{0, 0, int16_t(height), int16_t(width)};
    const RGBColor white{0xFFFF, 0xFFFF, 0xFFFF};
    TbxRGBBackColor(&white);
    TbxDrawPicture(picture, &at);
    Surface* surface = TbxPortSurface(world.world());
    // PictureToEnhMetafile passes row 0 on as one block of width times height pixels, so a surface
    // of another size cannot be used.
    if (!surface || surface->width != width || surface->height != height) return false;
    return use(*surface, width, height);
}

// The tiles a bitmap of the size is recorded in: a pixel map's rows hold at
// most 16383 bytes and a player takes at most 2^24 pixels at once.
template <typename Record>
void ForEachTile(int32_t width, int32_t height, Record record) {
    // The size must not be empty, since the tile width divides. For 10000 by 5000 the tiles are
    // 4095 wide and 16777216 / 4095 = 4097 high: columns start at 0, 4095 and 8190, rows at 0 and
    // 4097, and the last tile is 1810 by 903.
    const int32_t tileWidth = std::min(width, kLargestTileWidth);
    const int32_t tileHeight = std::min(height, kLargestTilePixels / tileWidth);
    for (int32_t top = 0; top < height; top += tileHeight)
        for (int32_t left = 0; left < width; left += tileWidth)
            record(Rect{int16_t(top), int16_t(left), int16_t(std::min(top + tileHeight, height)),
                        int16_t(std::min(left + tileWidth, width))});
}

// The bitmap's rows in the DIB form of the depth, top down (rows padded to
// 4 bytes); false when the bitmap cannot give them.
bool ReadDibRows(win32::HBITMAP bitmap, int32_t width, int32_t height, int16_t depth, void* rows) {
    // GetDIBits writes a colour table behind the header for depths up to 8, so there is room for
    // 256 entries even when the caller wants no table.
    std::vector<uint8_t> info(sizeof(win32::BITMAPINFO) + 256 * sizeof(win32::RGBQUAD));
    auto* header = reinterpret_cast<win32::BITMAPINFO*>(info.data());
    *header = TopDownInfo(width, height);
    header->bmiHeader.biBitCount = win32::WORD(depth);
    win32::HDC screen = win32::CreateCompatibleDC(nullptr);
    const int read = win32::GetDIBits(screen, bitmap, 0, win32::UINT(height), rows, header, win32::DIB_RGB_COLORS);
    win32::DeleteDC(screen);
    // Fewer rows than asked for count as failure, so a partly filled buffer is not used.
    return read == height;
}

// The rows of a 4- or 8-bit bitmap with its colour table (0x00RRGGBB).
std::vector<uint8_t> IndexedDibRows(win32::HBITMAP bitmap, int32_t width, int32_t height, int16_t depth,
                                    std::vector<uint32_t>* table) {
    // Rows are padded to 4 bytes: 9 pixels of 4 bits are 36 bits, (36 + 31) / 32 = 2 words, 8
    // bytes.
    const size_t stride = (size_t(width) * size_t(depth) + 31) / 32 * 4;
    std::vector<uint8_t> rows(stride * size_t(height));
    std::vector<uint8_t> info(sizeof(win32::BITMAPINFO) + 256 * sizeof(win32::RGBQUAD));
    auto* header = reinterpret_cast<win32::BITMAPINFO*>(info.data());
    *header = TopDownInfo(width, height);
    header->bmiHeader.biBitCount = win32::WORD(depth);
    win32::HDC screen = win32::CreateCompatibleDC(nullptr);
    const int read = win32::GetDIBits(screen, bitmap, 0, win32::UINT(height), rows.data(), header, win32::DIB_RGB_COLORS);
    win32::DeleteDC(screen);
    if (read != height) return {};
    table->clear();
    // The table gets 16 or 256 entries whatever the bitmap uses, so every index a pixel can hold
    // has a colour.
    for (int i = 0; i < (1 << depth); ++i) {
        const win32::RGBQUAD q = header->bmiColors[i];
        table->push_back(uint32_t(q.rgbRed) << 16 | uint32_t(q.rgbGreen) << 8 | q.rgbBlue);
    }
    return rows;
}

// Empty when the read fails. Otherwise the size is exactly stride times height, and callers get
// the stride back by dividing by the height.
std::vector<uint8_t> DibRows(win32::HBITMAP bitmap, int32_t width, int32_t height, int16_t depth) {
    const size_t stride = (size_t(width) * size_t(depth) + 31) / 32 * 4;
    std::vector<uint8_t> rows(stride * size_t(height));
    if (!ReadDibRows(bitmap, width, height, depth, rows.data())) rows.clear();
    return rows;
}

} // namespace

// After the head come the frame (top, left, bottom, right), the total size of the metafile and its
// kind; FindEmbeddedMetafile reads them at offsets 0, 8 and 12 behind the head, so both must
// change together.
std::vector<uint8_t> MetafileStartComment(const Rect& frame, uint32_t size, int16_t kind) {
    std::vector<uint8_t> out = Head(kStartTag);
    for (int16_t v : {frame.top, frame.left, frame.bottom, frame.right}) Put16(out, uint16_t(v));
    Put32(out, size);
    Put16(out, uint16_t(kind));
    return out;
}

// The length may be at most kMetafileCommentData, because the reader refuses a longer piece.
std::vector<uint8_t> MetafileDataComment(const uint8_t* bytes, int32_t length) {
    std::vector<uint8_t> out = Head(kDataTag);
    out.insert(out.end(), bytes, bytes + length);
    return out;
}

std::vector<uint8_t> MetafileEndComment() { return Head(kEndTag); }

// The limit on the size also keeps the piece loop below from wrapping its 32-bit counter. The
// bytes are copied into the picture, so they stay the caller's.
Handle WrapMetafileAsPicture(const Rect& frame, int16_t kind, const uint8_t* bits, uint32_t size) {
    if (!bits || size == 0 || size > uint32_t(INT32_MAX) || frame.right <= frame.left || frame.bottom <= frame.top)
        return 0;
    // Made before the picture is opened: bytes that Windows cannot read as a metafile give no
    // picture at all.
    win32::HENHMETAFILE preview = PreviewOf(kind, frame, bits, size);
    if (!preview) return 0;
    Handle picture = 0;
    {
        RecordingWorld world(frame);
        if (world.world() && (picture = TbxOpenPicture(&frame))) {
            Comment(MetafileStartComment(frame, size, kind));
            // The drawing goes between the start comment and the first data piece. A player that
            // ignores the comments shows it, and the reader skips it by searching for the data
            // tag. From the first piece on nothing may come between the comments.
            TbxDrawObjectIntoPicture(preview);
            for (uint32_t at = 0; at < size; at += kMetafileCommentData)
                Comment(MetafileDataComment(bits + at, int32_t(std::min<uint32_t>(kMetafileCommentData, size - at))));
            Comment(MetafileEndComment());
            TbxClosePicture();
        }
    }
    win32::DeleteEnhMetaFile(preview);
    return picture;
}

// Puts the metafile's bytes together again from the comments. Pieces must add up to exactly the
// total the start comment names and be closed by the end comment; `out` is written only when all
// of it holds.
bool FindEmbeddedMetafile(Handle picture, EmbeddedMetafile* out) {
    if (!picture || !TbxIsValidHandle(picture)) return false;
    const auto* bytes = reinterpret_cast<const uint8_t*>(TbxDeref(picture));
    const int64_t size = TbxGetHandleSize(picture);
    // The search begins behind the picture's 16-bit size and 8-byte frame, 10 bytes in all.
    const int64_t start = FindComment(bytes, size, 10, kStartTag);
    if (start < 0 || CommentLength(bytes, start) != kStartSize || start + 6 + kStartSize > size) return false;
    const uint8_t* head = bytes + start + 6 + kHeadSize;
    EmbeddedMetafile found;
    found.frame = Rect{int16_t(Get16(head)), int16_t(Get16(head + 2)), int16_t(Get16(head + 4)), int16_t(Get16(head + 6))};
    const uint32_t total = Get32(head + 8);
    found.kind = int16_t(Get16(head + 12));
    // The total comes from the picture's data, and the pieces lie inside the picture, so a total
    // above the picture's size cannot be true.
    if ((found.kind != kEmbeddedWindowsMetafile && found.kind != kEmbeddedEnhancedMetafile) || total == 0 ||
        total > uint64_t(size))
        return false;
    // The first piece is searched for, since the drawing of the metafile lies before it.
    int64_t at = FindComment(bytes, size, AfterComment(bytes, start), kDataTag);
    while (at >= 0 && found.bits.size() < total) {
        const int64_t length = CommentLength(bytes, at) - kHeadSize;
        // Checked before the copy: the piece must lie inside the picture and must not carry the
        // bytes past the total.
        if (length <= 0 || length > kMetafileCommentData || at + 6 + kHeadSize + length > size ||
            found.bits.size() + uint64_t(length) > total)
            return false;
        found.bits.insert(found.bits.end(), bytes + at + 6 + kHeadSize, bytes + at + 6 + kHeadSize + length);
        at = AfterComment(bytes, at);
        if (found.bits.size() < total) {
            // Later pieces must follow at once. Looking at the opcode first saves FindComment a
            // scan through the rest of the picture when something else stands here.
            if (at + 12 > size || Get16(bytes + at) != kLongComment) return false;
            if (FindComment(bytes, size, at, kDataTag) != at) return false;
        }
    }
    if (found.bits.size() != total || at < 0 || FindComment(bytes, size, at, kEndTag) != at) return false;
    *out = std::move(found);
    return true;
}

// Turns the extents into pixels at 96 to the inch; an empty rectangle means they give no usable
// size, and the caller then measures the drawing. The 64-bit values keep the multiplication from
// overflowing.
Rect MetafilePictureFrame(const win32::METAFILEPICT& picture) {
    int64_t x = picture.xExt, y = picture.yExt;
    switch (picture.mm) {
    case kMmText: break;
    // Tenths of a millimetre: an extent of 254 is one inch, 96 pixels.
    case kMmLoMetric: x = x * kScreenDpi / 254, y = y * kScreenDpi / 254; break;
    case kMmLoEnglish: x = x * kScreenDpi / 100, y = y * kScreenDpi / 100; break;
    case kMmHiEnglish: x = x * kScreenDpi / 1000, y = y * kScreenDpi / 1000; break;
    case kMmTwips: x = x * kScreenDpi / 1440, y = y * kScreenDpi / 1440; break;
    // The remaining modes count in hundredths of a millimetre, so 2540 gives 96 pixels. Extents
    // that are zero or negative hold no size here.
    default:
        if (x <= 0 || y <= 0) return Rect{};
        x = x * kScreenDpi / 2540, y = y * kScreenDpi / 2540;
        break;
    }
    // Catches negative extents of the fixed modes, sizes a Rect's 16 bits cannot hold, and small
    // ones rounded to nothing: 26 hundredths of a millimetre give 26 * 96 / 2540 = 0.
    if (x <= 0 || y <= 0 || x > 32767 || y > 32767) return Rect{};
    return Rect{0, 0, int16_t(y), int16_t(x)};
}

Handle ClipboardMetafileToPicture(const win32::METAFILEPICT& picture) {
    if (!picture.hMF) return 0;
    const win32::UINT size = win32::GetMetaFileBitsEx(picture.hMF, 0, nullptr);
    if (size == 0) return 0;
    std::vector<uint8_t> bits(size);
    if (win32::GetMetaFileBitsEx(picture.hMF, size, bits.data()) != size) return 0;
    Rect frame = MetafilePictureFrame(picture);
    // Testing the width is enough, because MetafilePictureFrame answers either a full frame or all
    // zeros.
    if (frame.right <= frame.left) {
        // No extents: the frame of what the metafile draws.
        win32::HENHMETAFILE enhanced = win32::SetWinMetaFileBits(size, bits.data(), nullptr, nullptr);
        win32::ENHMETAHEADER header{};
        // The bounds include their last pixel, so a right edge of 99 makes a frame 100 wide; it
        // starts at 0 and keeps any margin at the left and top. If this fails too the frame stays
        // empty and WrapMetafileAsPicture answers 0.
        if (enhanced && win32::GetEnhMetaFileHeader(enhanced, sizeof header, &header))
            frame = Rect{0, 0, int16_t(std::clamp<win32::LONG>(header.rclBounds.bottom + 1, 1, 32767)),
                         int16_t(std::clamp<win32::LONG>(header.rclBounds.right + 1, 1, 32767))};
        if (enhanced) win32::DeleteEnhMetaFile(enhanced);
    }
    return WrapMetafileAsPicture(frame, kEmbeddedWindowsMetafile, bits.data(), size);
}

Handle EnhMetafileToPicture(win32::HENHMETAFILE metafile) {
    win32::ENHMETAHEADER header{};
    if (!metafile || !win32::GetEnhMetaFileHeader(metafile, sizeof header, &header)) return 0;
    const win32::UINT size = win32::GetEnhMetaFileBits(metafile, 0, nullptr);
    if (size == 0) return 0;
    std::vector<uint8_t> bits(size);
    if (win32::GetEnhMetaFileBits(metafile, size, bits.data()) != size) return 0;
    // Both edges belong to the bounds: 10 to 109 is 100 pixels. A metafile that draws nothing has
    // a right edge below its left one and is refused below.
    const win32::LONG width = header.rclBounds.right - header.rclBounds.left + 1;
    const win32::LONG height = header.rclBounds.bottom - header.rclBounds.top + 1;
    if (width <= 0 || height <= 0 || width > 32767 || height > 32767) return 0;
    const Rect frame{0, 0, int16_t(height), int16_t(width)};
    return WrapMetafileAsPicture(frame, kEmbeddedEnhancedMetafile, bits.data(), size);
}

win32::HBITMAP PictureToBitmap(Handle picture) {
    win32::HBITMAP bitmap = nullptr;
    // Drawn for the clipboard: the library's option 23 on and its drawing
    // flag 0x0400 off meanwhile; both are put back after.
    const intptr_t option = TbxSetOption(1, 23, 1);
    const int32_t flags = TbxSetLibraryFlags(0, 0x0400);
    // A destructor does this so that both settings return on every way out, in the reverse order
    // of their setting.
    struct PutBack {
        intptr_t option;
        int32_t flags;
        ~PutBack() {
            TbxSetLibraryFlags(flags, 0x0400);
            TbxSetOption(1, 23, option);
        }
    } putBack{option, flags};
    // The world's pixels become the bitmap's: the world goes right after.
    WithPicturePixels(picture, [&](Surface& surface, int32_t, int32_t) {
        // The bitmap takes over the surface's pixels instead of copying them, so nothing may use
        // the surface after this. If drawing fails before this point the bitmap stays null, which
        // is the answer.
        bitmap = win32::CreateBitmapTakingSurface(surface);
        return bitmap != nullptr;
    });
    return bitmap;
}

Handle DibToPicture(win32::HBITMAP bitmap) {
    win32::BITMAP description{};
    if (!bitmap || win32::GetObjectA(bitmap, sizeof description, &description) != int(sizeof description))
        return 0;
    // Widened before abs and the product below, so that neither can overflow.
    const int64_t width = description.bmWidth, height = std::abs(int64_t(description.bmHeight));
    if (width <= 0 || height <= 0 || width > kLargestBitmapSide || height > kLargestBitmapSide ||
        width * height > kLargestBitmapPixels)
        return 0;
    const Rect frame{0, 0, int16_t(height), int16_t(width)};
    // The picture is only recorded, never drawn here: a small port will do.
    RecordingWorld world(Rect{0, 0, 1, 1});
    if (!world.world()) return 0;
    const int32_t w = int32_t(width), h = int32_t(height);
    if (description.bmBitsPixel == 1) {
        // One bit a pixel stays a bit map; the clipboard's bits are 0 for
        // black, the picture's 1, so they are inverted.
        std::vector<uint8_t> bits = DibRows(bitmap, w, h, 1);
        // Here and in the other branches the pixels are read before a picture is opened, so a
        // failed read leaves no picture open.
        if (bits.empty()) return 0;
        for (uint8_t& byte : bits) byte = uint8_t(~byte);
        const int32_t rowBytes = int32_t(bits.size() / size_t(h));
        BitMap map{reinterpret_cast<Ptr>(bits.data()), int16_t(rowBytes), frame};
        Handle picture = TbxOpenPicture(&frame);
        if (!picture) return 0;
        // Source and destination are the same tile, so the bits are recorded unscaled.
        ForEachTile(w, h, [&](const Rect& tile) { RecordPictureBits(&map, tile, tile, 0, 0); });
        TbxClosePicture();
        return picture;
    }
    if (description.bmBitsPixel == 4 || description.bmBitsPixel == 8) {
        // An indexed map keeps its pixels and its colour table.
        const int16_t depth = int16_t(description.bmBitsPixel);
        std::vector<uint32_t> table;
        std::vector<uint8_t> rows = IndexedDibRows(bitmap, w, h, depth, &table);
        if (rows.empty()) return 0;
        const size_t stride = rows.size() / size_t(h);
        Handle picture = TbxOpenPicture(&frame);
        if (!picture) return 0;
        std::vector<uint8_t> out, part;
        ForEachTile(w, h, [&](const Rect& tile) {
            const int32_t tw = tile.right - tile.left, th = tile.bottom - tile.top;
            // A picture's rows are padded to 2 bytes, a DIB's to 4: 9 pixels of 8 bits take 10
            // bytes here and 12 in the source, so rows cannot be copied as one block.
            const int32_t rowBytes = (tw * depth + 15) / 16 * 2;
            // Cleared for every tile, because 4-bit pixels are OR-ed in below and the padding
            // should be 0.
            part.assign(size_t(rowBytes) * size_t(th), 0);
            for (int32_t y = 0; y < th; ++y) {
                const uint8_t* from = rows.data() + size_t(tile.top + y) * stride;
                uint8_t* to = part.data() + size_t(y) * size_t(rowBytes);
                for (int32_t x = 0; x < tw; ++x) {
                    const int32_t sx = tile.left + x;
                    // With 4 bits the even pixel is the high half: a byte 0x3A holds 3, then 10. A
                    // tile that starts at 4095 begins with a low half that must become a high one,
                    // which is why pixels move one by one.
                    const uint8_t index = depth == 8 ? from[sx] : uint8_t(sx & 1 ? from[sx / 2] & 15 : from[sx / 2] >> 4);
                    if (depth == 8) to[x] = index;
                    else to[x / 2] = uint8_t(to[x / 2] | (x & 1 ? index : index << 4));
                }
            }
            out.clear();
            AppendIndexedBitsOpcode(out, part.data(), rowBytes, tw, th, depth, table, tile);
            // Opcodes start at even offsets, so data of odd length gets a pad byte.
            if (out.size() % 2) out.push_back(0);
            PutRecordedPictureData(out);
        });
        TbxClosePicture();
        return picture;
    }
    // Other depths become direct pixels: 16-bit pixels widen to 24 bits,
    // and 24-bit ones are kept as 32 bits a pixel. A 32-bit bitmap's own
    // pixels (0x00RRGGBB, rows top down) are read where they lie, through a
    // context it is selected into while the picture is recorded.
    const int16_t depth = description.bmBitsPixel == 16 || description.bmBitsPixel == 24 ? description.bmBitsPixel : 32;
    // Keeps the bitmap selected until the function returns, since `source` may point into its
    // pixels all through the recording. The bitmap is selected out before its context is deleted.
    struct Selected {
        win32::HDC dc = nullptr;
        win32::HGDIOBJ previous = nullptr;
        ~Selected() {
            if (!dc) return;
            win32::SelectObject(dc, previous);
            win32::DeleteDC(dc);
        }
    } selected;
    const uint32_t* source = nullptr;
    std::unique_ptr<uint32_t[]> pixels;
    if (depth == 32 && description.bmBitsPixel == 32 && (selected.dc = win32::CreateCompatibleDC(nullptr))) {
        selected.previous = win32::SelectObject(selected.dc, bitmap);
        const Surface* own = win32::GetDCSurface(selected.dc);
        // The pixels are read as one run of w times h values, so the surface must have just this
        // size and depth; otherwise they are copied through GetDIBits.
        if (own && own->width == w && own->height == h && own->depth == 32 && own->pixels.size() >= size_t(w) * size_t(h))
            source = own->Row(0);
    }
    if (!source) {
        // Every pixel is written below: the buffer is not cleared first.
        pixels.reset(new (std::nothrow) uint32_t[size_t(width * height)]);
        if (!pixels) return 0;
        source = pixels.get();
    }
    // `pixels` is null when the bitmap is read in place, and then there is nothing to fetch.
    if (depth == 32) {
        // The DIB's fourth byte is 0: the pixels are 0x00RRGGBB as read.
        if (pixels && !ReadDibRows(bitmap, w, h, 32, pixels.get())) return 0;
    } else {
        std::vector<uint8_t> rows = DibRows(bitmap, w, h, depth);
        if (rows.empty()) return 0;
        const size_t stride = rows.size() / size_t(h);
        for (int32_t y = 0; y < h; ++y) {
            const uint8_t* row = rows.data() + size_t(y) * stride;
            uint32_t* out = pixels.get() + size_t(y) * size_t(w);
            if (depth == 24) {
                // A 24-bit DIB stores blue first: the bytes 10, 20, 30 (hex) become 0x302010.
                for (int32_t x = 0; x < w; ++x)
                    out[x] = uint32_t(row[3 * x + 2]) << 16 | uint32_t(row[3 * x + 1]) << 8 | row[3 * x];
            } else {
                for (int32_t x = 0; x < w; ++x) {
                    const uint32_t v = uint32_t(row[2 * x]) | uint32_t(row[2 * x + 1]) << 8;
                    // Five bits a colour, red highest. Repeating the top bits at the bottom
                    // reaches the full range: 31 becomes 248 | 7 = 255, 16 becomes 128 | 4 = 132,
                    // and 0 stays 0.
                    const uint32_t r = v >> 10 & 31, g = v >> 5 & 31, b = v & 31;
                    out[x] = (r << 3 | r >> 2) << 16 | (g << 3 | g >> 2) << 8 | (b << 3 | b >> 2);
                }
            }
        }
    }
    Handle picture = TbxOpenPicture(&frame);
    if (!picture) return 0;
    std::vector<uint32_t> part;
    ForEachTile(w, h, [&](const Rect& tile) {
        const int32_t tw = tile.right - tile.left, th = tile.bottom - tile.top;
        const uint32_t* first = source + size_t(tile.top) * size_t(w);
        // RecordDirectBits is given no row length, so the rows of a tile must touch. Tiles of the
        // full width already do and are passed in place; narrower ones are gathered in `part`
        // first.
        if (tw != w) {
            part.resize(size_t(tw) * size_t(th));
            for (int32_t y = 0; y < th; ++y)
                std::memcpy(&part[size_t(y) * size_t(tw)], first + size_t(y) * size_t(w) + size_t(tile.left),
                            size_t(tw) * 4);
            first = part.data();
        }
        RecordDirectBits(first, tw, th, tile);
    });
    TbxClosePicture();
    return picture;
}

void* PictureToEnhMetafile(Handle picture, FourCharCode) {
    EmbeddedMetafile embedded;
    // An embedded metafile comes back from its own bytes, without a detour through pixels. The
    // caller owns the handle in both cases.
    if (FindEmbeddedMetafile(picture, &embedded))
        return PreviewOf(embedded.kind, embedded.frame, embedded.bits.data(), uint32_t(embedded.bits.size()));
    win32::HENHMETAFILE metafile = nullptr;
    WithPicturePixels(picture, [&](Surface& surface, int32_t width, int32_t height) {
        const uint32_t* pixels = surface.Row(0);
        // The frame in hundredths of millimetres at the screen's resolution.
        const win32::RECT frame{0, 0, width * 2540 / kScreenDpi, height * 2540 / kScreenDpi};
        // Without a file name the metafile is kept in memory. The frame gives its physical size:
        // 480 pixels are 480 * 2540 / 96 = 12700, or 127 mm.
        win32::HDC recorder = win32::CreateEnhMetaFileA(nullptr, nullptr, &frame, nullptr);
        if (!recorder) return false;
        win32::BITMAPINFO info = TopDownInfo(width, height);
        win32::SetDIBitsToDevice(recorder, 0, 0, win32::DWORD(width), win32::DWORD(height), 0, 0, 0,
                                 win32::UINT(height), pixels, &info, win32::DIB_RGB_COLORS);
        // Closing ends the recording, frees the recording context and yields the metafile.
        metafile = win32::CloseEnhMetaFile(recorder);
        return metafile != nullptr;
    });
    return metafile;
}

void* PictureToMetafile(Handle picture, FourCharCode subtype) {
    EmbeddedMetafile embedded;
    // Embedded Windows metafile bytes can be used as they are. An embedded enhanced one takes the
    // path below, as does a picture with none, and is converted.
    if (FindEmbeddedMetafile(picture, &embedded) && embedded.kind == kEmbeddedWindowsMetafile)
        return win32::SetMetaFileBitsEx(win32::UINT(embedded.bits.size()), embedded.bits.data());
    auto* enhanced = static_cast<win32::HENHMETAFILE>(PictureToEnhMetafile(picture, subtype));
    if (!enhanced) return nullptr;
    win32::HMETAFILE result = nullptr;
    // The first call asks for the size alone, the second fetches the bytes; a different count the
    // second time leaves the result null.
    if (const win32::UINT size = win32::GetWinMetaFileBits(enhanced, 0, nullptr, win32::MM_ANISOTROPIC, nullptr)) {
        std::vector<uint8_t> bits(size);
        if (win32::GetWinMetaFileBits(enhanced, size, bits.data(), win32::MM_ANISOTROPIC, nullptr) == size)
            result = win32::SetMetaFileBitsEx(size, bits.data());
    }
    // The enhanced metafile was just a step on the way, so it is deleted whether or not the
    // conversion worked.
    win32::DeleteEnhMetaFile(enhanced);
    return result;
}
