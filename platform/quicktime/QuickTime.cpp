#include "platform/quicktime/QuickTime.h"

#include "platform/quicktime/ImageCodecs.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Pictures.h"
#include "platform/toolbox/PictureRecording.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

bool gInstalled = true;

void PutWord(std::vector<uint8_t>& out, uint16_t w) {
    out.push_back(uint8_t(w >> 8));
    out.push_back(uint8_t(w));
}
void PutLong(std::vector<uint8_t>& out, uint32_t v) {
    PutWord(out, uint16_t(v >> 16));
    PutWord(out, uint16_t(v));
}
void PutRect(std::vector<uint8_t>& out, int32_t top, int32_t left, int32_t bottom, int32_t right) {
    PutWord(out, uint16_t(top)), PutWord(out, uint16_t(left)), PutWord(out, uint16_t(bottom)),
        PutWord(out, uint16_t(right));
}

// A version-2 PICT (file order) of the image: the header, a clip of the
// frame, and one direct-bits opcode whose rows are PackBits-packed red,
// green and blue planes.
std::vector<uint8_t> PictOfImage(const DecodedImage& image) {
    int32_t w = image.width, h = image.height;
    std::vector<uint8_t> out;
    PutWord(out, 0); // size, below
    PutRect(out, 0, 0, h, w);
    PutWord(out, 0x0011), PutWord(out, 0x02FF), PutWord(out, 0x0C00), PutWord(out, 0xFFFE), PutWord(out, 0);
    PutLong(out, 0x00480000), PutLong(out, 0x00480000);
    PutRect(out, 0, 0, h, w);
    PutLong(out, 0);
    PutWord(out, 0x001E);
    PutWord(out, 0x0001), PutWord(out, 10), PutRect(out, 0, 0, h, w);
    AppendDirectBitsOpcode(out, image.pixels.data(), w, h, Rect{0, 0, int16_t(h), int16_t(w)});
    if (out.size() & 1) out.push_back(0);
    PutWord(out, 0x00FF);
    out[0] = uint8_t(out.size() >> 8), out[1] = uint8_t(out.size());
    return out;
}

QtHandle HandleOf(const void* data, size_t size) {
    if (size > size_t(INT32_MAX)) return 0;
    QtHandle h = QtNewHandle(int32_t(size));
    if (h && size) std::memcpy(TbxDeref(h), data, size);
    return h;
}

bool ReadFile(const char* path, std::vector<uint8_t>* bytes) {
    std::FILE* file = std::fopen(path, "rb");
    if (!file) return false;
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes->insert(bytes->end(), buffer, buffer + n);
    std::fclose(file);
    return true;
}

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

// The picture's pixels: played at its frame's size into a port of its own.
bool RenderPict(QtHandle pict, DecodedImage* image) {
    int32_t size = QtGetHandleSize(pict);
    if (size < 12) return false;
    Handle host = QtCopyHandle(pict);
    if (!host) return false;
    uint8_t* p = TbxDeref(host);
    for (int i = 0; i < 10; i += 2) {
        int16_t w = int16_t(p[i] << 8 | p[i + 1]);
        std::memcpy(p + i, &w, 2);
    }
    Rect frame;
    TbxGetPictureFrame(host, &frame);
    int32_t width = int32_t(frame.right) - frame.left, height = int32_t(frame.bottom) - frame.top;
    bool ok = width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide;
    if (ok) {
        GrafPort port{};
        port.portRect = Rect{0, 0, int16_t(height), int16_t(width)};
        GrafPtr saved;
        TbxGetPort(&saved);
        AttachPortSurface(&port, width, height);
        TbxSetPort(&port);
        Rect at{0, 0, int16_t(height), int16_t(width)};
        PlayPictureOpcodes(host, &at);
        Surface* surface = TbxPortSurface(&port);
        ok = surface && surface->width == width && surface->height == height;
        if (ok) {
            image->width = width, image->height = height;
            image->pixels.resize(size_t(width) * size_t(height));
            for (size_t i = 0; i < image->pixels.size(); ++i) image->pixels[i] = surface->pixels[i] & 0xFFFFFF;
        }
        TbxSetPort(saved);
        DetachPortSurface(&port);
    }
    TbxDisposeHandle(host);
    return ok;
}

} // namespace

int32_t QtGestaltVersion() { return gInstalled ? 0x04000000 : 0; }
void QtSetInstalled(bool installed) { gInstalled = installed; }

QtHandle QtNewHandle(int32_t size) { return size < 0 ? 0 : TbxNewHandle(size); }
void QtDisposeHandle(QtHandle h) {
    if (h) TbxDisposeHandle(h);
}
int32_t QtGetHandleSize(QtHandle h) { return h ? TbxGetHandleSize(h) : 0; }
bool QtSetHandleSize(QtHandle h, int32_t size) {
    if (!h || size < 0) return false;
    TbxSetHandleSize(h, size);
    return TbxGetHandleSize(h) == size;
}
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
    QtHandle copy = h;
    return TbxHandToHand(&copy) == noErr ? copy : 0;
}

OSErr QtImportImageToPict(const void* data, size_t size, FourCharCode subtype, QtHandle* pict) {
    *pict = 0;
    if (!gInstalled) return kQtNotInstalled;
    auto* bytes = static_cast<const uint8_t*>(data);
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
    return QtImportImageToPict(bytes.data(), bytes.size(), 0, pict);
}

OSErr QtExportPict(QtHandle pict, FourCharCode subtype, int32_t quality, QtHandle* out) {
    *out = 0;
    if (!gInstalled) return kQtNotInstalled;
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
    std::FILE* file = path ? std::fopen(path, "wb") : nullptr;
    bool written = file && std::fwrite(TbxDeref(bytes), 1, size_t(QtGetHandleSize(bytes)), file) ==
                               size_t(QtGetHandleSize(bytes));
    if (file && std::fclose(file) != 0) written = false;
    QtDisposeHandle(bytes);
    return written ? OSErr(noErr) : kQtFileNotFound;
}
