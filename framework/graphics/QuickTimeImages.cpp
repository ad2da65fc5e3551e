#include "framework/graphics/QuickTimeImages.h"

#include "framework/foundation/FileStream.h"
#include "framework/foundation/FilesAndFolders.h"
#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HandleManager.h"
#include "framework/foundation/Stream.h"
#include "framework/graphics/PictReader.h"
#include "framework/graphics/PictureShape.h"
#include "framework/graphics/QuickTimeBridge.h"
#include "framework/graphics/StreamPicture.h"
#include "framework/foundation/HostBridge.h"
#include "framework/foundation/StringObject.h"
#include "framework/foundation/ToolboxResourceFile.h"
#include "platform/toolbox/Dialogs.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Pictures.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Windows.h"
#include "platform/win32/Files.h"
#include "platform/win32/Kernel.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// The stand-alone picture around an image opcode's n data bytes: 60 bytes
// before the data and the no-op and end opcodes after it.
constexpr int32_t kWrapperBytes = 64;
constexpr int32_t kMatrixOffset = 62;
constexpr int32_t kMatrixBytes = 36;
// The reader hands the data over in pieces of at most this many bytes.
constexpr int32_t kLargestPiece = 32767;
constexpr int32_t kDiscardPiece = 128;

void PutWord(uint8_t* p, int32_t w) {
    p[0] = uint8_t(uint16_t(w) >> 8);
    p[1] = uint8_t(w);
}
void PutLong(uint8_t* p, uint32_t v) {
    PutWord(p, int32_t(v >> 16));
    PutWord(p + 2, int32_t(v & 0xFFFF));
}
uint32_t BigLong(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
void PutRect(uint8_t* p, const Rect& r) {
    PutWord(p, r.top), PutWord(p + 2, r.left), PutWord(p + 4, r.bottom), PutWord(p + 6, r.right);
}

// Reads and drops n bytes: the player goes on after the image.
void DiscardImageData(const PictImageRequest* request, uint32_t n) {
    uint8_t piece[kDiscardPiece];
    while (n > 0) {
        int32_t count = int32_t(std::min<uint32_t>(n, kDiscardPiece));
        request->reader(piece, count);
        n -= uint32_t(count);
    }
}

// The 0x0C00 header data, its source rectangle replaced by the bounds, in
// file order.
void PutHeaderBlock(uint8_t* p, const uint8_t host[24], const Rect& bounds) {
    int16_t version, reserved;
    int32_t hRes, vRes, last;
    std::memcpy(&version, host, 2);
    std::memcpy(&reserved, host + 2, 2);
    std::memcpy(&hRes, host + 4, 4);
    std::memcpy(&vRes, host + 8, 4);
    std::memcpy(&last, host + 20, 4);
    PutWord(p, version), PutWord(p + 2, reserved);
    PutLong(p + 4, uint32_t(hRes)), PutLong(p + 8, uint32_t(vRes));
    PutRect(p + 12, bounds);
    PutLong(p + 20, uint32_t(last));
}

// A matrix other than the identity is fitted to the bounds: mapped from the
// bounds as it transforms them back onto the bounds.
void FitMatrix(uint8_t* bytes, const Rect& bounds) {
    QtMatrix matrix;
    for (int i = 0; i < 9; ++i) matrix.m[i / 3][i % 3] = int32_t(BigLong(bytes + 4 * i));
    if (QtGetMatrixType(&matrix) == kQtIdentityMatrixType) return;
    Rect transformed = bounds;
    QtTransformRect(&matrix, &transformed);
    QtMapMatrix(&matrix, &transformed, &bounds);
    for (int i = 0; i < 9; ++i) PutLong(bytes + 4 * i, uint32_t(matrix.m[i / 3][i % 3]));
}

} // namespace

QtHandle BuildImagePict(const PictImageRequest* request) {
    uint8_t length[4];
    request->reader(length, 4);
    uint32_t n = BigLong(length);
    // The data holds at least its version and matrix; the picture's size in
    // a 32-bit handle bounds the rest.
    if (n < 2 + kMatrixBytes || n > uint32_t(INT32_MAX - kWrapperBytes)) {
        DiscardImageData(request, n);
        return 0;
    }
    QtHandle pict = QtNewHandle(int32_t(n) + kWrapperBytes);
    if (!pict) {
        DiscardImageData(request, n);
        return 0;
    }
    uint8_t* p = QtLockHandle(pict);
    const int32_t* d = request->destination;
    PutWord(p, int32_t(n) + kWrapperBytes);
    PutRect(p + 2, Rect{0, 0, int16_t(d[3] - d[1]), int16_t(d[2] - d[0])});
    PutWord(p + 10, 0x0011), PutWord(p + 12, 0x02FF), PutWord(p + 14, 0x0C00);
    PutHeaderBlock(p + 16, request->header, request->bounds);
    PutWord(p + 40, 0x001E);
    PutWord(p + 42, 0x0001), PutWord(p + 44, 10), PutRect(p + 46, request->bounds);
    PutWord(p + 54, request->opcode);
    PutLong(p + 56, n);
    request->reader(p + 60, 2);
    request->reader(p + kMatrixOffset, kMatrixBytes);
    FitMatrix(p + kMatrixOffset, request->bounds);
    for (uint32_t at = 2 + kMatrixBytes; at < n;) {
        int32_t count = int32_t(std::min<uint32_t>(n - at, kLargestPiece));
        request->reader(p + 60 + at, count);
        at += uint32_t(count);
    }
    PutWord(p + 60 + n, 0x0000), PutWord(p + 62 + n, 0x00FF);
    QtUnlockHandle(pict);
    return pict;
}

namespace {

// The bytes of a DIB's colour table.
int32_t ColourTableBytes(const win32::BITMAPINFOHEADER& header) {
    if (header.biClrUsed != 0) return int32_t(std::min<uint32_t>(header.biClrUsed, 256)) * 4;
    switch (header.biBitCount) {
    case 1: return 8;
    case 4: return 64;
    case 8: return 1024;
    case 16:
    case 32: return header.biCompression != 0 ? 12 : 0;
    default: return 0;
    }
}

} // namespace

intptr_t BuildPictFromImageCallback(intptr_t operation, void* data) {
    if (operation != kPictImageOperation || !data) return 0;
    auto* request = static_cast<PictImageRequest*>(data);
    QtHandle pict = BuildImagePict(request);
    if (!pict) return 0;
    DrawDibFromPict(request->context, pict, request->destination);
    QtDisposeHandle(pict);
    return 0;
}

void DrawDibFromPict(win32::HDC context, QtHandle pict, const int32_t destination[4]) {
    void* block = QtGetDIBFromPict(pict);
    if (!block) return;
    auto* bytes = static_cast<uint8_t*>(win32::GlobalLock(block));
    auto* info = reinterpret_cast<win32::BITMAPINFO*>(bytes);
    const win32::BITMAPINFOHEADER& header = info->bmiHeader;
    const uint8_t* bits = bytes + header.biSize + ColourTableBytes(header);
    int32_t width = header.biWidth, height = header.biHeight < 0 ? -header.biHeight : header.biHeight;
    int32_t w = destination[2] - destination[0], h = destination[3] - destination[1];
    if (w == width && h == height) {
        win32::SetDIBitsToDevice(context, destination[0], destination[1], win32::DWORD(width), win32::DWORD(height), 0,
                                 0, 0, win32::UINT(height), bits, info, win32::DIB_RGB_COLORS);
    } else {
        int previous = win32::SetStretchBltMode(context, win32::COLORONCOLOR);
        win32::StretchDIBits(context, destination[0], destination[1], w, h, 0, 0, width, height, bits, info,
                             win32::DIB_RGB_COLORS, win32::SRCCOPY);
        win32::SetStretchBltMode(context, previous);
    }
    win32::GlobalUnlock(block);
    win32::GlobalFree(block);
}

int32_t RoundCodecQuality(int32_t quality) {
    if (quality < 256) return 0;
    if (quality < 512) return 256;
    if (quality < 768) return 512;
    if (quality < 1023) return 768;
    if (quality == 1023) return 1023;
    return 1024;
}

// Built as the recorder would record it, without opening a recording: one
// picture records at a time, and a picture being recorded elsewhere must not
// be ended or catch this one.
QtHandle NewEmptyPictureHandle() {
    QtHandle pict = QtNewHandle(kEmptyPictureSize);
    if (!pict) return 0;
    uint8_t* p = QtLockHandle(pict);
    std::memset(p, 0, kEmptyPictureSize);
    PutWord(p, kEmptyPictureSize);
    PutWord(p + 10, 0x0011), PutWord(p + 12, 0x02FF), PutWord(p + 14, 0x0C00);
    PutWord(p + 16, -2);
    PutLong(p + 20, 0x00480000), PutLong(p + 24, 0x00480000);
    PutWord(p + 40, 0x00FF);
    QtUnlockHandle(pict);
    return pict;
}

OSErr TranscodePicture(Picture* source, Picture* destination, const CompressionSettings* settings) {
    if (!source || !destination || !settings) return paramErr;
    return QtCompressPicture(source->GetHandle(), destination->GetHandle(), settings->spatialQuality,
                             settings->codecType);
}

Handle TranscodePictHandle(Handle pict, const CompressionSettings* settings, OSErr* error) {
    StreamPicture source(CopyPictToQuickTimeHandle(pict), true);
    StreamPicture destination(NewEmptyPictureHandle(), true);
    *error = TranscodePicture(&source, &destination, settings);
    if (*error != noErr) return 0;
    Handle result = MoveHandleData(destination.DetachHandle());
    if (!result) *error = memFullErr;
    return result;
}

OSErr TranscodePictureShapes(PictureShape* source, PictureShape* destination, const CompressionSettings* settings) {
    if (!source || !destination || !settings) return paramErr;
    // Pictures of other kinds are compressed from stream copies of them.
    auto asStream = [](Picture* picture) -> StreamPicture* {
        if (picture && picture->GetKind() == kStreamPictureKind) return static_cast<StreamPicture*>(picture);
        return new StreamPicture(picture);
    };
    StreamPicture* from = asStream(source->picture);
    StreamPicture* into = asStream(destination->picture);
    // The destination's data is replaced: it needs a handle of its own.
    if (!into->HasData()) into->SetHandle(QtNewHandle(0), true);
    OSErr result = QtCompressPicture(from->GetHandle(), into->GetHandle(), settings->spatialQuality,
                                     settings->codecType);
    if (from != source->picture) delete from;
    if (result == noErr && into != destination->picture) {
        delete destination->picture;
        destination->picture = into;
    } else if (into != destination->picture) {
        delete into;
    }
    return result;
}

OSErr TranscodeFileWithQuickTime(const char* source, const char* destination, int32_t quality, FourCharCode codec) {
    return QtCompressPictureFile(source, destination, quality, codec);
}

bool FindCompressedJpeg(Stream* stream, int32_t* start, int32_t* length) {
    PictOpcodeScanner scanner(stream, true);
    if (scanner.Open() != 0) return false;
    bool found = false;
    int32_t at = scanner.FindOpcode(0x8200);
    uint32_t n = at >= 0 ? uint32_t(stream->ReadLong()) : 0;
    if (at >= 0 && stream->GetError() == 0) {
        int32_t p = at + 2;
        // The image runs to the end of the opcode's data, within the stream.
        int64_t end = std::min<int64_t>(int64_t(p) + 4 + n, stream->GetLength());
        for (int64_t q = int64_t(p) + 4 + 82; q + 4 <= end; q += 2) {
            uint8_t marker[4];
            int32_t count = 4;
            if (stream->SetPosition(int32_t(q)) != 0 || stream->ReadBytes(marker, &count) != 0 || count != 4) break;
            if (marker[0] == 0xFF && marker[1] == 0xD8 && marker[2] == 0xFF) {
                *start = int32_t(q);
                *length = int32_t(end - q);
                found = true;
                break;
            }
        }
    }
    scanner.Close();
    return found;
}

namespace {

constexpr int32_t kExtractionFailed = -43;
constexpr int32_t kLargestCopyBlock = 65536;
constexpr FourCharCode kJpegCodecType = kQtJpegCodec;
// The progress kind of taking the JPEG image out.
constexpr int16_t kJpegExtractionWork = 4;

// The path with the characters after its last full stop replaced by "jpg"
// (".jpg" added when the name has none).
std::string JpegPathOf(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + ".jpg";
    return path.substr(0, dot + 1) + "jpg";
}

// Moves the n bytes at `from` of the open file to its start, a block at a
// time; the bytes moved, or -1 when a read or write failed or the user
// stopped the work. With progress shown, a move of more than one block
// shows it.
int32_t MoveToStart(DiskFile* file, int32_t from, int32_t n, bool showProgress) {
    HandleManager* manager = GetHandleManager();
    int32_t size = std::min(n, kLargestCopyBlock);
    void* block = nullptr;
    for (; size > 0 && !(block = manager->NewPointer(size)); size /= 2) {
    }
    if (!block) return -1;
    bool progress = showProgress && n > size;
    if (progress) ShowCompressionProgress(0, 0, kJpegExtractionWork);
    int32_t moved = 0;
    while (moved < n) {
        int32_t count = std::min(size, n - moved);
        int32_t read = file->ReadAt(block, &count, from + moved);
        // The end of the file ends the image too.
        if ((read != 0 && read != kStreamEndOfData) || count <= 0) break;
        if (file->WriteAt(block, count, moved) != 0) {
            moved = -1;
            break;
        }
        moved += count;
        if (progress && ShowCompressionProgress(1, std::min<int32_t>(int32_t(int64_t(moved) * 65536 / n), 65535),
                                                kJpegExtractionWork) == kProgressStopped) {
            moved = -1;
            break;
        }
    }
    manager->DisposePointer(block);
    if (progress) ShowCompressionProgress(2, 0, kJpegExtractionWork);
    return moved;
}

// Leaves the JPEG image of the compressed PICT file as the whole file, named
// .jpg. 0 when the file holds no image (it is left as it was), -43 when a
// step failed.
int32_t ExtractJpeg(const std::string& path, bool showProgress) {
    DiskFile file(path.c_str(), 0, 0);
    if (file.Open(3) != 0) return kExtractionFailed;
    file.Close(false);
    int32_t start = 0, length = 0;
    {
        FileStream stream(&file);
        if (!FindCompressedJpeg(&stream, &start, &length)) return 0;
    }
    if (file.Open(3) != 0) return kExtractionFailed;
    int32_t moved = MoveToStart(&file, start, length, showProgress);
    bool ok = moved > 0;
    if (ok) {
        int32_t error = file.SetLength(moved);
        if (error != 0 && error != kStreamEndOfData) {
            file.SetLength(0);
            ok = false;
        }
    }
    if (file.Close(true) != 0) ok = false;
    if (!ok) return kExtractionFailed;
    // A failed rename leaves the JPEG under the picture's name: said so.
    return win32::MoveFileA(path.c_str(), JpegPathOf(path).c_str()) ? 0 : kExtractionFailed;
}

} // namespace

namespace {

constexpr int16_t kProgressDialogId = 9002;
constexpr int16_t kProgressTitlesId = 9004;
constexpr int16_t kStopItem = 1;
constexpr int16_t kBarItem = 3;
constexpr int16_t kUserItemKind = 0;
// Events taken while the dialog opens, at most: it shows once its own update
// has come, and a headless run may never send one.
constexpr int32_t kOpeningEvents = 20;

struct ProgressDialog {
    WindowPtr dialog = nullptr;
    double fraction = 0;
    StringObject* titles[4] = {};
};

ProgressDialog& Progress() {
    static ProgressDialog progress;
    return progress;
}

// The bar: its box erased white, framed in black with a 1-pixel pen, its
// left part of the fraction painted.
void DrawProgressBar(WindowPtr dialog, double fraction) {
    int16_t kind;
    Handle handle;
    Rect box;
    TbxGetDialogItem(dialog, kBarItem, &kind, &handle, &box);
    const RGBColor white{0xFFFF, 0xFFFF, 0xFFFF}, black{0, 0, 0};
    TbxRGBForeColor(&white);
    TbxPaintRect(&box);
    TbxRGBForeColor(&black);
    TbxPenSize(1, 1);
    TbxFrameRect(&box);
    Rect done = box;
    done.right = int16_t(box.left + int32_t((box.right - box.left) * fraction));
    TbxPaintRect(&done);
}

void CloseProgress() {
    ProgressDialog& p = Progress();
    if (p.dialog) TbxDisposeDialog(p.dialog);
    p.dialog = nullptr;
}

// The title of a kind of work: the one set, else the resource's.
void ProgressTitle(int16_t kind, uint8_t pascal[256]) {
    pascal[0] = 0;
    MacString255 title;
    StringObject* set = kind >= 1 && kind <= 4 ? Progress().titles[kind - 1] : nullptr;
    if (set) title.CopyFrom(set);
    else if (ToolboxResourceFile* resources = GetAppResourceFile())
        resources->GetIndexedString(&title, kProgressTitlesId, kind);
    int32_t n = std::min<int32_t>(title.GetLength(), 255);
    for (int32_t i = 1; i <= n; ++i) pascal[i] = uint8_t(title.GetCharAt(i));
    pascal[0] = uint8_t(n);
}

bool OpenProgress(int16_t kind) {
    ProgressDialog& p = Progress();
    if (p.dialog) return true;
    p.dialog = TbxGetNewDialog(kProgressDialogId, nullptr, InFrontOfAll());
    if (!p.dialog) return false;
    // The title is the first text the dialog's static item shows.
    uint8_t title[256];
    ProgressTitle(kind, title);
    static const uint8_t kEmpty[1] = {0};
    TbxParamText(title, kEmpty, kEmpty, kEmpty);
    Rect bar = ProgressBarBox();
    TbxSetDialogItem(p.dialog, kBarItem, kUserItemKind, 0, &bar);
    Rect screen = TbxScreenBounds(), frame = p.dialog->portRect;
    int32_t width = frame.right - frame.left, height = frame.bottom - frame.top;
    TbxMoveWindow(p.dialog, int16_t((screen.right - width) / 2), int16_t((screen.bottom - height) / 2), true);
    TbxShowWindow(p.dialog);
    TbxBringToFront(p.dialog);
    return true;
}

} // namespace

Rect ProgressBarBox() { return Rect{34, 20, 48, 280}; }

void SetProgressTitle(int16_t kind, StringObject* title) {
    if (kind < 1 || kind > 4) return;
    StringObject*& kept = Progress().titles[kind - 1];
    delete kept;
    kept = title ? static_cast<StringObject*>(title->Clone()) : nullptr;
}

void DestroyProgressTitles() {
    for (StringObject*& title : Progress().titles) {
        delete title;
        title = nullptr;
    }
}

int32_t ShowCompressionProgress(int16_t message, int32_t completion, int16_t kind) {
    ProgressDialog& p = Progress();
    if (message == 2) {
        CloseProgress();
        return 0;
    }
    if (message != 0 && message != 1) return 0;
    if (message == 0 && !OpenProgress(kind)) return 0;
    if (!p.dialog) return 0;
    GrafPtr saved;
    TbxGetPort(&saved);
    TbxSetPort(p.dialog);
    p.fraction = std::min(1.0, std::max(0, completion) / 65535.0);
    DrawProgressBar(p.dialog, p.fraction);
    int32_t result = 0;
    for (int32_t step = 0; step < (message == 0 ? kOpeningEvents : 1); ++step) {
        ToolboxEvent event{};
        if (!TbxWaitNextEvent(-1, &event, 2, 0)) continue;
        WindowPtr dialog = nullptr;
        int16_t item = 0;
        if (TbxIsDialogEvent(&event) && TbxDialogSelect(&event, &dialog, &item) && dialog == p.dialog &&
            item == kStopItem) {
            result = kProgressStopped;
            break;
        }
        if (event.kind == kUpdateEvent && TbxWindowFromReference(event.message) == p.dialog) {
            TbxBeginUpdate(p.dialog);
            DrawProgressBar(p.dialog, p.fraction);
            TbxEndUpdate(p.dialog);
            if (message == 0) break;
        }
    }
    TbxSetPort(saved == p.dialog ? nullptr : saved);
    if (result == kProgressStopped) CloseProgress();
    return result;
}

int32_t CompressPictureFileWithProgress(FileSpec* source, FileSpec* destination, CompressionSettings* settings,
                                        bool showProgress, bool extractJpeg) {
    if (!source || !settings) return paramErr;
    settings->spatialQuality = RoundCodecQuality(settings->spatialQuality);
    std::string from = source->AnsiName();
    std::string into = destination ? destination->AnsiName() : from;
    bool inPlace = into == from;
    OSErr result = QtCompressPictureFile(from.c_str(), inPlace ? nullptr : into.c_str(), settings->spatialQuality,
                                         settings->codecType);
    if (!extractJpeg || result != noErr) return result;
    int32_t extracted = ExtractJpeg(into, showProgress);
    return extracted != 0 ? extracted : result;
}

int32_t CompressPictureFileDefault(FileSpec* source, FileSpec* destination, CompressionSettings* settings,
                                   bool showProgress) {
    return CompressPictureFileWithProgress(source, destination, settings, showProgress, false);
}

int32_t CompressPictureFileAsJpeg(FileSpec* source, FileSpec* destination, int32_t quality, bool showProgress) {
    CompressionSettings settings{kJpegCodecType, 0, 0, RoundCodecQuality(quality)};
    return CompressPictureFileWithProgress(source, destination, &settings, showProgress, true);
}
