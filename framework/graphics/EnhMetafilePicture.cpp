/*
 * Wraps one enhanced metafile, held as a 32-bit token beside a flag saying whether this object
 * must delete it. Methods that replace the contents release the old metafile first, then store the
 * new token and flag. Streams, hex text and pixel sizes are worked out from the metafile on each
 * call, so nothing cached can go stale. A token of 0 is the empty picture, whatever the flag says.
 */
#include "framework/graphics/EnhMetafilePicture.h"

#include "framework/foundation/HostBridge.h"
#include "framework/foundation/Stream.h"
#include "platform/win32/Gdi.h"

#include <vector>

using namespace win32;

// The handle must fit in 32 bits, or MetafileFromToken cannot give the same one back.
uint32_t MetafileToken(HENHMETAFILE metafile) {
    return uint32_t(reinterpret_cast<uintptr_t>(metafile));
}

HENHMETAFILE MetafileFromToken(uint32_t token) {
    return reinterpret_cast<HENHMETAFILE>(uintptr_t(token));
}

// With owned false the caller keeps the metafile and must not delete it while this picture still
// uses it.
EnhMetafilePicture::EnhMetafilePicture(HENHMETAFILE metafile, bool owned) {
    data_ = MetafileToken(metafile);
    owned_ = owned;
}

EnhMetafilePicture::EnhMetafilePicture(const void* address, int32_t length) {
    SetFromBytes(address, length);
}

// The copy owns its duplicate even when the other picture only borrowed its metafile. The base
// part starts fresh.
EnhMetafilePicture::EnhMetafilePicture(const EnhMetafilePicture& other) : Picture() {
    if (other.data_) Install(CopyEnhMetaFileA(other.GetMetafile(), nullptr));
}

EnhMetafilePicture::EnhMetafilePicture(FileSpec* file) { ReadFromFile(file); }

EnhMetafilePicture::EnhMetafilePicture(Picture* source) { AssignFrom(source); }

EnhMetafilePicture::~EnhMetafilePicture() { Release(); }

HENHMETAFILE EnhMetafilePicture::GetMetafile() const { return MetafileFromToken(data_); }

// A borrowed metafile is forgotten, not deleted. Clearing both fields makes a second call
// harmless.
void EnhMetafilePicture::Release() {
    if (data_ && owned_) DeleteEnhMetaFile(GetMetafile());
    data_ = 0;
    owned_ = false;
}

// Does not release what was held, so callers must have emptied the picture first.
void EnhMetafilePicture::Install(HENHMETAFILE metafile) {
    data_ = MetafileToken(metafile);
    owned_ = true;
}

DataObject* EnhMetafilePicture::Clone() { return new EnhMetafilePicture(*this); }

// Reads a byte count, then that many metafile bytes. A failure without a stream error of its own,
// such as a negative count, answers 1.
int32_t EnhMetafilePicture::ReadFromStream(Stream* stream, int32_t) {
    int32_t n = stream->ReadLong();
    // A damaged size changes nothing: the picture keeps what it held.
    if (n < 0 || !stream->HasBytesLeft(n)) return stream->GetError() ? stream->GetError() : 1;
    // The old metafile goes only once the count has proved plausible; from here on a failure
    // leaves the picture empty.
    Release();
    owned_ = true;
    if (n == 0) return stream->GetError();
    std::vector<uint8_t> block(static_cast<size_t>(n));
    // ReadBytes takes the wanted count and changes it to the count read, so a short read is
    // noticed and makes no metafile.
    int32_t read = n;
    if (stream->ReadBytes(block.data(), &read) == 0 && read == n)
        data_ = MetafileToken(SetEnhMetaFileBits(UINT(n), block.data()));
    return stream->GetError();
}

// An empty picture is written as the count 0 with no bytes after it, which ReadFromStream takes
// back as an empty picture.
int32_t EnhMetafilePicture::WriteToStream(Stream* stream, int32_t tag) {
    WriteTaggedPrefix(stream, tag);
    int32_t n = GetDataSize();
    stream->WriteLong(n);
    if (n > 0) {
        std::vector<uint8_t> block(static_cast<size_t>(n));
        GetEnhMetaFileBits(GetMetafile(), UINT(n), block.data());
        stream->Write(block.data(), n);
    }
    return stream->GetError();
}

// The call answers the number of bytes it copied, so anything but a full header counts as failure
// and leaves the caller's frame untouched.
bool EnhMetafilePicture::GetFrame(RECT* frame) {
    ENHMETAHEADER header{};
    if (!data_ || GetEnhMetaFileHeader(GetMetafile(), sizeof header, &header) != sizeof header)
        return false;
    *frame = header.rclFrame;
    return true;
}

// On a screen of 1920 pixels over 508 mm the unit is 50800: a frame 2540 wide gives exactly 96
// pixels, one 2541 wide gives 97. The 64-bit products cannot overflow here, and a screen size of 0
// mm yields 0. Without a readable frame both results stay 0.
void EnhMetafilePicture::GetPixelSize(int32_t* width, int32_t* height) {
    *width = *height = 0;
    RECT frame;
    if (!GetFrame(&frame)) return;
    HDC screen = CreateCompatibleDC(nullptr);
    // Hundredths of millimetres to pixels, any part of a pixel a whole one.
    auto pixels = [](int64_t length, int64_t resolution, int64_t millimetres) {
        int64_t unit = millimetres * 100;
        return unit > 0 ? int32_t((length * resolution + unit - 1) / unit) : 0;
    };
    *width = pixels(int64_t(frame.right) - frame.left, GetDeviceCaps(screen, HORZRES),
                    GetDeviceCaps(screen, HORZSIZE));
    *height = pixels(int64_t(frame.bottom) - frame.top, GetDeviceCaps(screen, VERTRES),
                     GetDeviceCaps(screen, VERTSIZE));
    DeleteDC(screen);
}

int32_t EnhMetafilePicture::GetPixelWidth() {
    int32_t width, height;
    GetPixelSize(&width, &height);
    return width;
}

int32_t EnhMetafilePicture::GetPixelHeight() {
    int32_t width, height;
    GetPixelSize(&width, &height);
    return height;
}

// The metafile is not deleted: the caller takes over the token and, if this picture owned it, the
// duty to delete it.
uint32_t EnhMetafilePicture::DetachHandle() {
    uint32_t data = data_;
    data_ = 0;
    owned_ = false;
    return data;
}

// Release runs first, so the token must not be one this picture already owns.
void EnhMetafilePicture::SetHandle(uint32_t data, bool owned) {
    Release();
    data_ = data;
    owned_ = owned;
}

// The system builds its own metafile from the bytes, so the caller may free them afterwards. A
// null address or a length of 0 or less empties the picture.
void EnhMetafilePicture::SetFromBytes(const void* address, int32_t length) {
    Release();
    if (address && length > 0)
        data_ = MetafileToken(SetEnhMetaFileBits(UINT(length), static_cast<const BYTE*>(address)));
    owned_ = true;
}

// The source keeps its data, since what is installed here is a new metafile. It must be another
// picture, as this one is emptied before the source is looked at.
void EnhMetafilePicture::AssignFrom(Picture* source) {
    Release();
    if (!source || !source->HasData()) return;
    HENHMETAFILE made = nullptr;
    switch (source->GetKind()) {
    case kPictKind:
        if (HostBridge* bridge = GetHostBridge())
            made = static_cast<HENHMETAFILE>(bridge->GetPictureAsEnhMetafile(source->GetHandle()));
        break;
    case kEnhMetafileKind:
        made = CopyEnhMetaFileA(MetafileFromToken(source->GetHandle()), nullptr);
        break;
    default: break;
    }
    if (made) Install(made);
}

void EnhMetafilePicture::ReadFromFile(FileSpec*) {
    Release();
    owned_ = true;
}

void EnhMetafilePicture::WriteAsHex(Stream* stream) {
    if (!data_) return;
    HDC dc = CreateCompatibleDC(nullptr);
    SetGraphicsMode(dc, GM_COMPATIBLE);
    SetStretchBltMode(dc, COLORONCOLOR);
    SetMapMode(dc, MM_TEXT);
    // The first call, without a buffer, only asks for the size; the second fills the buffer. The
    // device context is the reference for the conversion and must live until both are done.
    UINT n = GetWinMetaFileBits(GetMetafile(), 0, nullptr, MM_ANISOTROPIC, dc);
    if (n > 0) {
        std::vector<uint8_t> block(n);
        GetWinMetaFileBits(GetMetafile(), n, block.data(), MM_ANISOTROPIC, dc);
        stream->WriteHexBytes(block.data(), int32_t(n));
    }
    DeleteDC(dc);
}

// Without a buffer the call answers the size needed, which is also the count WriteToStream writes.
int32_t EnhMetafilePicture::GetDataSize() {
    return data_ ? int32_t(GetEnhMetaFileBits(GetMetafile(), 0, nullptr)) : 0;
}

void EnhMetafilePicture::SetFromWindowsMetafileBits(const void* address, int32_t length,
                                                    int32_t xExtent, int32_t yExtent) {
    Release();
    owned_ = true;
    if (!address || length <= 0) return;
    // Only the mapping mode and extents matter here; the metafile member is ignored, so it stays
    // null. The null device context makes the screen the reference.
    METAFILEPICT picture{MM_ANISOTROPIC, xExtent, yExtent, nullptr};
    data_ = MetafileToken(
        SetWinMetaFileBits(UINT(length), static_cast<const BYTE*>(address), nullptr, &picture));
}
