/*
 * Turns image files into version-2 PICT pictures held in handles, and pictures back into image
 * files, recompressed pictures or device-independent bitmaps. Both directions meet in
 * DecodedImage: an import decodes the file and writes its pixels out as big-endian PICT bytes,
 * while an export, a compression or a bitmap request first plays the picture into a temporary port
 * and reads the pixels back. That playback swaps the shared current port and callback hook and
 * puts both back afterwards. The installed flag gates these conversions and the component list,
 * but not the handle wrappers or the matrix arithmetic at the end.
 */
#include "platform/quicktime/QuickTime.h"

#include "platform/quicktime/ImageCodecs.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Pictures.h"
#include "platform/toolbox/PictureRecording.h"
#include "platform/toolbox/Startup.h"
#include "platform/win32/Gdi.h"
#include "platform/win32/Kernel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

namespace {

// QtSetVersion sets this and gVersion together; while it is false the conversions fail before they
// touch their input.
bool gInstalled = true;
int32_t gVersion = 0x04000000;

// Shifts pick out the bytes, so the output is big-endian whatever the host's byte order. A
// negative coordinate cast to uint16_t keeps its two's-complement bits.
void PutWord(std::vector<uint8_t>& out, uint16_t w) {
    out.push_back(uint8_t(w >> 8));
    out.push_back(uint8_t(w));
}
void PutLong(std::vector<uint8_t>& out, uint32_t v) {
    PutWord(out, uint16_t(v >> 16));
    PutWord(out, uint16_t(v));
}
// PICT rectangles run top, left, bottom, right, so a w × h frame is passed as 0, 0, h, w.
void PutRect(std::vector<uint8_t>& out, int32_t top, int32_t left, int32_t bottom, int32_t right) {
    PutWord(out, uint16_t(top)), PutWord(out, uint16_t(left)), PutWord(out, uint16_t(bottom)),
        PutWord(out, uint16_t(right));
}

// The opening of a version-2 PICT (file order) of the frame w × h: the size
// word (0, stored at the end), the frame, the version and header opcodes, the
// highlight and a clip of the frame.
std::vector<uint8_t> PictOpening(int32_t w, int32_t h) {
    std::vector<uint8_t> out;
    PutWord(out, 0);
    PutRect(out, 0, 0, h, w);
    // Version opcode 0x0011 with 0x02FF, then header opcode 0x0C00, whose 24 bytes of data run
    // from 0xFFFE to the reserved long after the source rectangle.
    PutWord(out, 0x0011), PutWord(out, 0x02FF), PutWord(out, 0x0C00), PutWord(out, 0xFFFE), PutWord(out, 0);
    // Horizontal and vertical resolution in 16.16 fixed point: 0x0048 is 72, so 72 dots per inch.
    PutLong(out, 0x00480000), PutLong(out, 0x00480000);
    PutRect(out, 0, 0, h, w);
    PutLong(out, 0);
    PutWord(out, 0x001E);
    // The clip region's size word counts itself: 2 bytes plus an 8-byte rectangle make 10, the
    // size of a purely rectangular region.
    PutWord(out, 0x0001), PutWord(out, 10), PutRect(out, 0, 0, h, w);
    return out;
}

// A version-2 PICT (file order) of the image: the opening and one
// direct-bits opcode of its pixels.
std::vector<uint8_t> PictOfImage(const DecodedImage& image) {
    int32_t w = image.width, h = image.height;
    std::vector<uint8_t> out = PictOpening(w, h);
    // The narrowing to int16_t loses nothing for a decoded image, whose sides are at most 4095.
    AppendDirectBitsOpcode(out, image.pixels.data(), w, h, Rect{0, 0, int16_t(h), int16_t(w)});
    // Version-2 opcodes start on even offsets, so an odd length gets a zero byte before the end
    // opcode 0x00FF.
    if (out.size() & 1) out.push_back(0);
    PutWord(out, 0x00FF);
    // The size word holds just the low 16 bits of the length: a picture of 0x12345 bytes stores
    // 0x2345. The true length is the handle's size.
    out[0] = uint8_t(out.size() >> 8), out[1] = uint8_t(out.size());
    return out;
}

// Copies the bytes into a new handle that the caller must dispose of. The result is 0 when the
// size does not fit an int32_t or the allocation fails.
QtHandle HandleOf(const void* data, size_t size) {
    if (size > size_t(INT32_MAX)) return 0;
    QtHandle h = QtNewHandle(int32_t(size));
    if (h && size) std::memcpy(TbxDeref(h), data, size);
    return h;
}

// Appends to the vector rather than replacing its contents, so callers pass an empty one. An empty
// file succeeds with no bytes and is left for the caller to reject.
bool ReadFile(const char* path, std::vector<uint8_t>* bytes) {
    std::FILE* file = std::fopen(path, "rb");
    if (!file) return false;
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes->insert(bytes->end(), buffer, buffer + n);
    std::fclose(file);
    return true;
}

// Subtype 0 accepts whichever format was recognised, which is how the file import asks for
// detection by content. A named subtype must agree with the bytes, so JPEG data offered as PNG is
// refused.
bool FormatMatches(ImageFormat format, FourCharCode subtype) {
    switch (subtype) {
    case 0: return format != ImageFormat::Unknown;
    case kQtPngSubtype: return format == ImageFormat::Png;
    case kQtJpegSubtype: return format == ImageFormat::Jpeg;
    case kQtBmpSubtype: return format == ImageFormat::Bmp;
    case kQtGifSubtype: return format == ImageFormat::Gif;
    default: return false;
    }
}

// The bytes are widened to uint32_t before shifting; as a plain int, a first byte of 0x80 or more
// would be shifted into the sign bit.
uint32_t BigLong(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// The image of a compressed-image opcode's data (after its length); false
// when the data is not one this stand-in reads.
bool ReadCompressedImage(const uint8_t* data, int32_t n, DecodedImage* image) {
    if (n < kQtImageOpcodeFixedBytes) return false;
    // Offset 38 follows the 2-byte version and 36-byte matrix and holds the matte's size; offset
    // 64 holds the mask's size. Both blocks lie between the fixed fields and the image
    // description. The sum is made in 64 bits because two 32-bit sizes could wrap and slip past
    // the next test.
    int64_t at = kQtImageOpcodeFixedBytes + int64_t(BigLong(data + 38)) + int64_t(BigLong(data + 64));
    if (at > n - kQtImageDescriptionBytes) return false;
    const uint8_t* description = data + at;
    int64_t descriptionSize = BigLong(description);
    // A description may be longer than the fixed fields, with extensions after them, but it must
    // end within the data.
    if (descriptionSize < kQtImageDescriptionBytes || descriptionSize > n - at) return false;
    int64_t start = at + descriptionSize;
    // The compressed size the description claims is cut to the bytes that remain, so the decoder
    // is not sent past the buffer.
    int64_t size = std::min<int64_t>(BigLong(description + 44), n - start);
    const uint8_t* bytes = data + start;
    switch (BigLong(description + 4)) {
    case kQtJpegCodec: return DecodeJpeg(bytes, size_t(size), image);
    case kQtPngCodec: return DecodePng(bytes, size_t(size), image);
    default: return false;
    }
}

// The image drawn into the context's rectangle, stretched to it.
void DrawImage(win32::HDC context, const DecodedImage& image, const int32_t destination[4]) {
    win32::BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(win32::BITMAPINFOHEADER);
    info.bmiHeader.biWidth = image.width;
    // A negative height tells GDI that the rows run top down, as DecodedImage stores them. At 32
    // bits a pixel the rows need no padding.
    info.bmiHeader.biHeight = -image.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = win32::BI_RGB;
    win32::StretchDIBits(context, destination[0], destination[1], destination[2] - destination[0],
                         destination[3] - destination[1], 0, 0, image.width, image.height, image.pixels.data(),
                         &info, win32::DIB_RGB_COLORS, win32::SRCCOPY);
}

// Our own image hook while we play a picture: compressed images are decoded
// and drawn at their place; others stay undrawn.
intptr_t DrawCompressedImage(intptr_t operation, void* data) {
    // The return value is 0 in every case, whether or not anything was drawn.
    if (operation != kPictImageOperation || !data) return 0;
    auto* request = static_cast<PictImageRequest*>(data);
    uint8_t length[4];
    // The reader moves forward through the picture, so the length has to be taken before the data.
    request->reader(length, 4);
    uint32_t n = BigLong(length);
    // The player hands over only what the picture holds.
    if (uint16_t(request->opcode) != 0x8200 || n > uint32_t(INT32_MAX)) return 0;
    std::vector<uint8_t> bytes(n);
    request->reader(bytes.data(), int32_t(n));
    DecodedImage image;
    if (ReadCompressedImage(bytes.data(), int32_t(n), &image)) DrawImage(request->context, image, request->destination);
    return 0;
}

// The picture's pixels: played at its frame's size into a port of its own.
bool RenderPict(QtHandle pict, DecodedImage* image) {
    // The size word, the frame and one more word take 12 bytes; anything shorter has no opcode to
    // play. A zero handle has size 0 and fails here too.
    int32_t size = QtGetHandleSize(pict);
    if (size < 12) return false;
    // The header is about to be swapped in place, so the work is done on a copy and the caller's
    // picture stays in file order.
    Handle host = QtCopyHandle(pict);
    if (!host) return false;
    uint8_t* p = TbxDeref(host);
    // Swaps the five header words, size and frame, from big-endian to host order: bytes 01 2C
    // become 300. The opcodes after them stay in file order.
    for (int i = 0; i < 10; i += 2) {
        int16_t w = int16_t(p[i] << 8 | p[i + 1]);
        std::memcpy(p + i, &w, 2);
    }
    Rect frame;
    TbxGetPictureFrame(host, &frame);
    // Widened before subtracting, because a frame from -32768 to 32767 spans more than an int16_t
    // holds.
    int32_t width = int32_t(frame.right) - frame.left, height = int32_t(frame.bottom) - frame.top;
    bool ok = width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide;
    if (ok) {
        GrafPort port{};
        port.portRect = Rect{0, 0, int16_t(height), int16_t(width)};
        // The current port is remembered before the temporary one replaces it.
        GrafPtr saved;
        TbxGetPort(&saved);
        AttachPortSurface(&port, width, height);
        TbxSetPort(&port);
        // The picture is played into a rectangle at the origin, so a frame from 100 to 400 across
        // lands on columns 0 to 299.
        Rect at{0, 0, int16_t(height), int16_t(width)};
        // Compressed images in the picture are ours to draw while it plays.
        TbxImageCallback outer = TbxCallbackHook();
        TbxSetCallbackHook(DrawCompressedImage);
        PlayPictureOpcodes(host, &at);
        TbxSetCallbackHook(outer);
        Surface* surface = TbxPortSurface(&port);
        // The loop below reads width × height pixels straight from the surface, so its size must
        // be exactly that.
        ok = surface && surface->width == width && surface->height == height;
        if (ok) {
            image->width = width, image->height = height;
            image->pixels.resize(size_t(width) * size_t(height));
            // DecodedImage keeps the top byte zero, so whatever the surface holds there is masked
            // off.
            for (size_t i = 0; i < image->pixels.size(); ++i) image->pixels[i] = surface->pixels[i] & 0xFFFFFF;
        }
        // The port is a local variable: the caller's port must be current again before this one
        // loses its surface and goes out of scope.
        TbxSetPort(saved);
        DetachPortSurface(&port);
    }
    TbxDisposeHandle(host);
    return ok;
}

} // namespace

int32_t QtGestaltVersion() { return gInstalled ? gVersion : 0; }
void QtSetInstalled(bool installed) { QtSetVersion(installed ? 0x04000000 : 0); }
// Version 0 means not installed. The stored version then falls back to the default, so it is never
// 0 itself.
void QtSetVersion(int32_t version) {
    gInstalled = version != 0;
    gVersion = version != 0 ? version : 0x04000000;
}

// The tables are static, so the returned pointer stays valid and the caller frees nothing. An
// unknown type, or a missing installation, gives a null pointer and a count of 0. BMP and GIF
// appear just among the importers, since the codecs can read but not write them.
int32_t QtListComponents(FourCharCode type, const QtComponentInfo** components) {
    static const QtComponentInfo kExporters[] = {
        {kQtExporterType, kQtPngSubtype, "PNG", "Portable Network Graphics", kQtPngSubtype, 0x6F676C65, 0x706E6720},
        {kQtExporterType, kQtJpegSubtype, "JPEG", "JPEG File Interchange Format", kQtJpegSubtype, 0x6F676C65,
         0x6A706720},
    };
    static const QtComponentInfo kImporters[] = {
        {kQtImporterType, kQtPngSubtype, "PNG", "Portable Network Graphics", kQtPngSubtype, 0x6F676C65, 0x706E6720},
        {kQtImporterType, kQtJpegSubtype, "JPEG", "JPEG File Interchange Format", kQtJpegSubtype, 0x6F676C65,
         0x6A706720},
        {kQtImporterType, kQtBmpSubtype, "BMP", "Windows bitmap", 0x424D5020, 0x6F676C65, 0x626D7020},
        {kQtImporterType, kQtGifSubtype, "GIF", "Graphics Interchange Format", 0x47494666, 0x6F676C65, 0x67696620},
    };
    *components = nullptr;
    if (!gInstalled) return 0;
    if (type == kQtExporterType) {
        *components = kExporters;
        return int32_t(std::size(kExporters));
    }
    if (type == kQtImporterType) {
        *components = kImporters;
        return int32_t(std::size(kImporters));
    }
    return 0;
}

QtHandle QtNewHandle(int32_t size) { return size < 0 ? 0 : TbxNewHandle(size); }
void QtDisposeHandle(QtHandle h) {
    if (h) TbxDisposeHandle(h);
}
int32_t QtGetHandleSize(QtHandle h) { return h ? TbxGetHandleSize(h) : 0; }
bool QtSetHandleSize(QtHandle h, int32_t size) {
    if (!h || size < 0) return false;
    TbxSetHandleSize(h, size);
    // Success is judged by reading the size back after the resize.
    return TbxGetHandleSize(h) == size;
}
// The pointer is taken after locking, so the block cannot move between the two; it holds until
// QtUnlockHandle.
uint8_t* QtLockHandle(QtHandle h) {
    if (!h) return nullptr;
    TbxLockHandle(h);
    return TbxDeref(h);
}
void QtUnlockHandle(QtHandle h) {
    if (h) TbxUnlockHandle(h);
}
QtHandle QtCopyHandle(QtHandle h) {
    if (!h) return 0;
    // TbxHandToHand overwrites the handle it is given with the copy's, so it works on a local
    // variable.
    QtHandle copy = h;
    return TbxHandToHand(&copy) == noErr ? copy : 0;
}

OSErr QtImportImageToPict(const void* data, size_t size, FourCharCode subtype, QtHandle* pict) {
    *pict = 0;
    if (!gInstalled) return kQtNotInstalled;
    auto* bytes = static_cast<const uint8_t*>(data);
    // The subtype is checked against the leading bytes before any decoding; a mismatch and an
    // undecodable image give the same error.
    if (!bytes || !FormatMatches(SniffImageFormat(bytes, size), subtype)) return kQtCannotRead;
    DecodedImage image;
    if (!DecodeImage(bytes, size, &image)) return kQtCannotRead;
    std::vector<uint8_t> pictBytes = PictOfImage(image);
    *pict = HandleOf(pictBytes.data(), pictBytes.size());
    return *pict ? OSErr(noErr) : kQtNoMemory;
}

OSErr QtImportFileToPict(const char* path, QtHandle* pict) {
    *pict = 0;
    if (!gInstalled) return kQtNotInstalled;
    std::vector<uint8_t> bytes;
    if (!path || !ReadFile(path, &bytes)) return kQtFileNotFound;
    // The file's name plays no part in choosing the format: subtype 0 leaves that to the bytes.
    return QtImportImageToPict(bytes.data(), bytes.size(), 0, pict);
}

OSErr QtExportPict(QtHandle pict, FourCharCode subtype, int32_t quality, QtHandle* out) {
    *out = 0;
    if (!gInstalled) return kQtNotInstalled;
    // An unsupported format is turned away before the costly step of playing the picture.
    if (subtype != kQtPngSubtype && subtype != kQtJpegSubtype) return kQtNoExporter;
    DecodedImage image;
    if (!RenderPict(pict, &image)) return kQtCannotRead;
    std::vector<uint8_t> bytes;
    // QuickTime's qualities run 0 to 1024; the codec's 1 to 100.
    int jpegQuality = 1 + int(int64_t(quality < 0 ? 0 : quality > 1024 ? 1024 : quality) * 99 / 1024);
    bool encoded = subtype == kQtPngSubtype ? EncodePng(image, &bytes) : EncodeJpeg(image, jpegQuality, &bytes);
    if (!encoded) return kQtCannotRead;
    *out = HandleOf(bytes.data(), bytes.size());
    return *out ? OSErr(noErr) : kQtNoMemory;
}

OSErr QtExportPictToFile(QtHandle pict, FourCharCode subtype, int32_t quality, const char* path) {
    QtHandle bytes;
    OSErr result = QtExportPict(pict, subtype, quality, &bytes);
    if (result != noErr) return result;
    // The file is opened once the export has succeeded, so a failed export does not truncate an
    // existing file.
    std::FILE* file = path ? std::fopen(path, "wb") : nullptr;
    bool written = file && std::fwrite(TbxDeref(bytes), 1, size_t(QtGetHandleSize(bytes)), file) ==
                               size_t(QtGetHandleSize(bytes));
    // Buffered bytes may reach the disk only at fclose, so its failure counts as a failed write.
    if (file && std::fclose(file) != 0) written = false;
    QtDisposeHandle(bytes);
    return written ? OSErr(noErr) : kQtFileNotFound;
}

namespace {

// A version-2 PICT (file order) of the frame holding one compressed image.
std::vector<uint8_t> PictOfCompressedImage(const DecodedImage& image, const std::vector<uint8_t>& data,
                                           FourCharCode codec, int32_t quality) {
    int32_t w = image.width, h = image.height;
    std::vector<uint8_t> out = PictOpening(w, h);
    // Everything written before the data has even length, so the data's own parity decides whether
    // a pad byte is needed.
    size_t padded = data.size() + (data.size() & 1);
    PutWord(out, 0x8200);
    // The opcode's length includes the pad byte. The fixed fields below come to 68 bytes and the
    // description to 86, so 501 bytes of data give 68 + 86 + 502 = 656.
    PutLong(out, uint32_t(kQtImageOpcodeFixedBytes + kQtImageDescriptionBytes + padded));
    PutWord(out, 0);
    // The identity matrix in QuickTime's mixed format: 0x10000 is 1 in 16.16, and 0x40000000 is 1
    // in the 2.30 third column.
    const uint32_t identity[9] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000};
    for (uint32_t v : identity) PutLong(out, v);
    PutLong(out, 0), PutRect(out, 0, 0, 0, 0); // no matte
    PutWord(out, 0x0040);                      // dither copy
    PutRect(out, 0, 0, h, w);
    PutLong(out, 0), PutLong(out, 0); // accuracy, no mask
    // The image description starts here with its own size and the codec, the two fields
    // ReadCompressedImage relies on to find the data and pick a decoder.
    PutLong(out, kQtImageDescriptionBytes), PutLong(out, codec), PutLong(out, 0), PutWord(out, 0), PutWord(out, 0);
    PutWord(out, 1), PutWord(out, 1), PutLong(out, 0), PutLong(out, 0), PutLong(out, uint32_t(quality));
    PutWord(out, uint16_t(w)), PutWord(out, uint16_t(h));
    // The data size recorded here, at offset 44 of the description, leaves out the pad byte,
    // unlike the opcode's length.
    PutLong(out, 0x00480000), PutLong(out, 0x00480000), PutLong(out, uint32_t(data.size())), PutWord(out, 1);
    static const char kName[] = "Photo - JPEG";
    // The name is a Pascal string in a 32-byte field: one length byte, 12 characters and 19 zeros.
    // Another width would shift the fields after it.
    out.push_back(uint8_t(sizeof kName - 1));
    out.insert(out.end(), kName, kName + sizeof kName - 1);
    out.insert(out.end(), 31 - (sizeof kName - 1), 0);
    // Depth 24, then a colour table id of -1, meaning no table.
    PutWord(out, 24), PutWord(out, 0xFFFF);
    out.insert(out.end(), data.begin(), data.end());
    if (data.size() & 1) out.push_back(0);
    PutWord(out, 0x00FF);
    out[0] = uint8_t(out.size() >> 8), out[1] = uint8_t(out.size());
    return out;
}

// The picture compressed with the codec; false when it cannot be.
OSErr CompressedPict(QtHandle source, int32_t quality, FourCharCode codec, std::vector<uint8_t>* pict) {
    if (!gInstalled) return kQtNotInstalled;
    if (codec != kQtJpegCodec && codec != kQtPngCodec) return kQtNoExporter;
    DecodedImage image;
    if (!source || !RenderPict(source, &image)) return kQtCannotRead;
    // The clamped value serves twice: it is stored in the description on the 0 to 1024 scale, and
    // scaled to 1 to 100 for JPEG, where 768 becomes 1 + 74 = 75.
    quality = std::clamp(quality, 0, 1024);
    std::vector<uint8_t> data;
    bool encoded = codec == kQtPngCodec ? EncodePng(image, &data)
                                        : EncodeJpeg(image, 1 + int(int64_t(quality) * 99 / 1024), &data);
    if (!encoded) return kQtCannotRead;
    *pict = PictOfCompressedImage(image, data, codec, quality);
    return noErr;
}

// A PICT file carries 512 bytes ahead of the picture itself; a picture in a handle does not.
constexpr size_t kPictFileBlock = 512;

} // namespace

OSErr QtCompressPicture(QtHandle source, QtHandle destination, int32_t quality, FourCharCode codec) {
    std::vector<uint8_t> pict;
    OSErr result = CompressedPict(source, quality, codec, &pict);
    if (result != noErr) return result;
    // The destination is resized after the new picture is complete, so an earlier failure leaves
    // it untouched and source and destination may be the same handle.
    if (!QtSetHandleSize(destination, int32_t(pict.size()))) return kQtNoMemory;
    std::memcpy(QtLockHandle(destination), pict.data(), pict.size());
    QtUnlockHandle(destination);
    return noErr;
}

OSErr QtCompressPictureFile(const char* source, const char* destination, int32_t quality, FourCharCode codec) {
    if (!gInstalled) return kQtNotInstalled;
    std::vector<uint8_t> bytes;
    if (!source || !ReadFile(source, &bytes)) return kQtFileNotFound;
    // Requires the leading block plus the size word and frame, which also keeps the subtraction
    // below from wrapping.
    if (bytes.size() < kPictFileBlock + 10) return kQtCannotRead;
    QtHandle pict = HandleOf(bytes.data() + kPictFileBlock, bytes.size() - kPictFileBlock);
    if (!pict) return kQtNoMemory;
    std::vector<uint8_t> compressed;
    OSErr result = CompressedPict(pict, quality, codec, &compressed);
    // Disposed of before the result is tested, so both outcomes free it.
    QtDisposeHandle(pict);
    if (result != noErr) return result;
    // A null destination rewrites the source file. That works because the source was read whole
    // and compressed before this open truncates it.
    std::FILE* file = std::fopen(destination ? destination : source, "wb");
    if (!file) return kQtFileNotFound;
    // The source's leading 512 bytes are carried over unchanged.
    bool written = std::fwrite(bytes.data(), 1, kPictFileBlock, file) == kPictFileBlock &&
                   std::fwrite(compressed.data(), 1, compressed.size(), file) == compressed.size();
    if (std::fclose(file) != 0) written = false;
    return written ? OSErr(noErr) : kQtFileNotFound;
}

// Returns a 32-bit bitmap, header and pixels in one global block that passes to the caller, or
// null on failure.
void* QtGetDIBFromPict(QtHandle pict) {
    if (!gInstalled) return nullptr;
    DecodedImage image;
    if (!pict || !RenderPict(pict, &image)) return nullptr;
    size_t rowBytes = size_t(image.width) * 4;
    size_t header = sizeof(win32::BITMAPINFOHEADER);
    void* block = win32::GlobalAlloc(win32::GPTR, header + rowBytes * size_t(image.height));
    if (!block) return nullptr;
    auto* bytes = static_cast<uint8_t*>(win32::GlobalLock(block));
    win32::BITMAPINFOHEADER info{};
    info.biSize = uint32_t(header);
    info.biWidth = image.width;
    // A positive height means the rows are stored bottom up, the reverse of DecodedImage.
    info.biHeight = image.height;
    info.biPlanes = 1;
    info.biBitCount = 32;
    info.biCompression = win32::BI_RGB;
    info.biSizeImage = uint32_t(rowBytes * size_t(image.height));
    std::memcpy(bytes, &info, header);
    // Flips the rows: in an image 3 high, row 0 goes to slot 2 and row 2 to slot 0.
    for (int32_t y = 0; y < image.height; ++y)
        std::memcpy(bytes + header + size_t(image.height - 1 - y) * rowBytes,
                    image.pixels.data() + size_t(y) * size_t(image.width), rowBytes);
    win32::GlobalUnlock(block);
    return block;
}

namespace {

constexpr double kFixedOne = 65536.0;
constexpr double kFractOne = 1073741824.0;

// The matrix in reals: the third column is 2.30, the others 16.16.
void ToReals(const QtMatrix* matrix, double r[3][3]) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r[i][j] = matrix->m[i][j] / (j == 2 ? kFractOne : kFixedOne);
}

// Rounds to the nearest step and clamps before the cast, since converting an out-of-range double
// to int32_t is undefined. 1.5 becomes 98304 in 16.16; in 2.30 the range ends just below 2.
int32_t ToFixed(double v, double one) {
    double scaled = std::round(v * one);
    return int32_t(std::clamp(scaled, double(INT32_MIN), double(INT32_MAX)));
}

} // namespace

// Tests the most general kind first, so each later test can assume the earlier ones failed. Any
// off-diagonal term makes the matrix linear whatever its diagonal, and a matrix with just a shift
// reaches the last line.
int16_t QtGetMatrixType(const QtMatrix* matrix) {
    const auto& m = matrix->m;
    if (m[0][2] != 0 || m[1][2] != 0 || m[2][2] != 0x40000000) return kQtPerspectiveMatrixType;
    bool translate = m[2][0] != 0 || m[2][1] != 0;
    if (m[0][1] != 0 || m[1][0] != 0) return translate ? kQtLinearTranslateMatrixType : kQtLinearMatrixType;
    bool scale = m[0][0] != 0x10000 || m[1][1] != 0x10000;
    if (scale) return translate ? kQtScaleTranslateMatrixType : kQtScaleMatrixType;
    return translate ? kQtTranslateMatrixType : kQtIdentityMatrixType;
}

void QtTransformRect(const QtMatrix* matrix, Rect* rect) {
    double r[3][3];
    ToReals(matrix, r);
    double left = 1e300, top = 1e300, right = -1e300, bottom = -1e300;
    // Transforms all four corners and keeps their bounding box, since rotation or perspective can
    // make any corner the extreme one. Bit 0 of the counter picks right over left, bit 1 bottom
    // over top.
    for (int corner = 0; corner < 4; ++corner) {
        double x = corner & 1 ? rect->right : rect->left, y = corner & 2 ? rect->bottom : rect->top;
        // Points are row vectors, so the shift sits in the third row. Without perspective w is 1;
        // a w of 0 is replaced by 1 to avoid dividing by zero.
        double w = x * r[0][2] + y * r[1][2] + r[2][2];
        if (w == 0) w = 1;
        double tx = (x * r[0][0] + y * r[1][0] + r[2][0]) / w, ty = (x * r[0][1] + y * r[1][1] + r[2][1]) / w;
        left = std::min(left, tx), right = std::max(right, tx), top = std::min(top, ty), bottom = std::max(bottom, ty);
    }
    auto clamp16 = [](double v) { return int16_t(std::clamp(std::round(v), -32768.0, 32767.0)); };
    *rect = Rect{clamp16(top), clamp16(left), clamp16(bottom), clamp16(right)};
}

void QtMapMatrix(QtMatrix* matrix, const Rect* from, const Rect* to) {
    double fw = double(from->right) - from->left, fh = double(from->bottom) - from->top;
    // An empty source rectangle has no scale to derive, so the matrix is left as it was.
    if (fw == 0 || fh == 0) return;
    double sx = (double(to->right) - to->left) / fw, sy = (double(to->bottom) - to->top) / fh;
    // The map scales, then shifts so that the source's top left lands on the target's. From
    // 10..110 to 50..250 the scale is 2 and the shift 50 - 10 × 2 = 30, so 10 goes to 50 and 110
    // to 250.
    double map[3][3] = {{sx, 0, 0}, {0, sy, 0}, {to->left - from->left * sx, to->top - from->top * sy, 1}};
    double r[3][3], out[3][3];
    ToReals(matrix, r);
    // The map is multiplied on the right, so with row vectors it applies after the transformation
    // the matrix already held.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) out[i][j] = r[i][0] * map[0][j] + r[i][1] * map[1][j] + r[i][2] * map[2][j];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) matrix->m[i][j] = ToFixed(out[i][j], j == 2 ? kFractOne : kFixedOne);
}
