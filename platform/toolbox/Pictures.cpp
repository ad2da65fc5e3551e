#include "platform/toolbox/Pictures.h"
#include "platform/screen/DrawingRecorder.h"
#include "platform/toolbox/PictureRecording.h"

#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/DrawnOverWorlds.h"

#include <algorithm>
#include <cstdio>
#include <climits>
#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

#include <sys/mman.h>

namespace {

// The picture being recorded (0 when none) and the port recording it.
Handle gRecording = 0;
GrafPtr gRecordingPort = nullptr;

void PutWord(uint8_t* at, int32_t value) {
    at[0] = uint8_t(value >> 8);
    at[1] = uint8_t(value);
}

void PutRect(uint8_t* at, const Rect& r) {
    PutWord(at, r.top);
    PutWord(at + 2, r.left);
    PutWord(at + 4, r.bottom);
    PutWord(at + 6, r.right);
}

// The picture's size word and frame, kept in host order in memory.
void PutHostWord(uint8_t* at, int32_t value) {
    int16_t word = int16_t(value);
    std::memcpy(at, &word, 2);
}

int16_t GetHostWord(const uint8_t* at) {
    int16_t word;
    std::memcpy(&word, at, 2);
    return word;
}

void PutHostFrame(uint8_t* at, const Rect& r) {
    PutHostWord(at, r.top);
    PutHostWord(at + 2, r.left);
    PutHostWord(at + 4, r.bottom);
    PutHostWord(at + 6, r.right);
}

void Log(const char* call, const Rect* r) {
    if (!IsDrawingRecording()) return;
    char line[96];
    std::snprintf(line, sizeof line, "%s %d %d %d %d", call, r->top, r->left, r->bottom, r->right);
    TbxRecordPresentation(line);
}

} // namespace

bool TbxIsRecordingPicture() { return gRecording != 0; }

Handle TbxOpenPicture(const Rect* frame) {
    if (gRecording) TbxClosePicture();
    // Size word, frame, version opcode 0x0011 with version 0x02FF, header
    // opcode 0x0C00 and its 24 bytes (version -2, 72 dpi both ways, the
    // source rectangle, 4 reserved bytes); the end opcode comes at closing.
    Handle picture = TbxNewHandleClear(kEmptyPictureSize - 2);
    if (!picture) return 0;
    uint8_t* p = TbxDeref(picture);
    PutHostFrame(p + 2, *frame);
    PutWord(p + 10, 0x0011);
    PutWord(p + 12, 0x02FF);
    PutWord(p + 14, 0x0C00);
    PutWord(p + 16, 0xFFFE);
    PutWord(p + 20, 0x0048); // 72.0 as a 16.16 fixed-point number
    PutWord(p + 24, 0x0048);
    PutRect(p + 28, *frame);
    gRecording = picture;
    TbxGetPort(&gRecordingPort);
    ResetPictureRecorder();
    Log("OpenPicture", frame);
    return picture;
}

void TbxClosePicture() {
    if (!gRecording) return;
    Handle picture = gRecording;
    gRecording = 0;
    gRecordingPort = nullptr;
    int32_t size = TbxGetHandleSize(picture);
    TbxSetHandleSize(picture, size + 2);
    if (TbxMemError()) return;
    uint8_t* p = TbxDeref(picture);
    PutWord(p + size, 0x00FF);
    PutHostWord(p, (size + 2) & 0xFFFF);
    TbxRecordPresentation("ClosePicture");
}

namespace {

void AppendWord(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(uint8_t(value >> 8));
    out.push_back(uint8_t(value));
}

void AppendLong(std::vector<uint8_t>& out, uint32_t value) {
    AppendWord(out, value >> 16);
    AppendWord(out, value & 0xFFFF);
}

void AppendRect(std::vector<uint8_t>& out, int32_t top, int32_t left, int32_t bottom, int32_t right) {
    AppendWord(out, uint16_t(top)), AppendWord(out, uint16_t(left));
    AppendWord(out, uint16_t(bottom)), AppendWord(out, uint16_t(right));
}

// The metafile played over white into 32-bit pixels (0x00RRGGBB) of the size.
std::vector<uint32_t> MetafilePixels(win32::HENHMETAFILE metafile, int32_t width, int32_t height) {
    std::vector<uint32_t> pixels;
    win32::HDC dc = win32::CreateCompatibleDC(nullptr);
    if (!dc) return pixels;
    win32::BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = win32::BI_RGB;
    void* bits = nullptr;
    win32::HBITMAP bitmap = win32::CreateDIBSection(dc, &info, win32::DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap && bits) {
        win32::HGDIOBJ previous = win32::SelectObject(dc, bitmap);
        std::memset(bits, 0xFF, size_t(width) * size_t(height) * 4);
        win32::RECT all{0, 0, width, height};
        win32::PlayEnhMetaFile(dc, metafile, &all);
        const auto* first = static_cast<const uint32_t*>(bits);
        pixels.assign(first, first + size_t(width) * size_t(height));
        for (uint32_t& pixel : pixels) pixel &= 0xFFFFFF;
        win32::SelectObject(dc, previous);
    }
    if (bitmap) win32::DeleteObject(bitmap);
    win32::DeleteDC(dc);
    return pixels;
}

} // namespace

namespace {
// A row of pixels as its red, green and blue planes one after another, in
// the widest registers the processor has.
__attribute__((target_clones("avx512f", "avx2", "default"))) void SplitPlanes(
    const uint32_t* __restrict row, int32_t width, uint8_t* __restrict planes) {
    uint8_t* __restrict red = planes;
    uint8_t* __restrict green = planes + width;
    uint8_t* __restrict blue = planes + 2 * size_t(width);
    for (int32_t x = 0; x < width; ++x) {
        const uint32_t pixel = row[x];
        red[x] = uint8_t(pixel >> 16);
        green[x] = uint8_t(pixel >> 8);
        blue[x] = uint8_t(pixel);
    }
}
} // namespace

namespace {

// The direct-bits opcode up to its rows.
void AppendDirectBitsHead(std::vector<uint8_t>& out, int32_t width, int32_t height, const Rect& destination,
                          const Rect* source, int16_t mode, Handle maskRegion) {
    int32_t rowBytes = 4 * width;
    AppendWord(out, maskRegion ? 0x009B : 0x009A);
    AppendLong(out, 0xFF);
    AppendWord(out, uint32_t(0x8000 | rowBytes));
    AppendRect(out, 0, 0, height, width);
    AppendWord(out, 0), AppendWord(out, 4), AppendLong(out, 0);
    AppendLong(out, 0x00480000), AppendLong(out, 0x00480000);
    AppendWord(out, 16), AppendWord(out, 32), AppendWord(out, 3), AppendWord(out, 8);
    AppendLong(out, 0), AppendLong(out, 0), AppendLong(out, 0);
    if (source)
        AppendRect(out, source->top, source->left, source->bottom, source->right);
    else
        AppendRect(out, 0, 0, height, width);
    AppendRect(out, destination.top, destination.left, destination.bottom, destination.right);
    AppendWord(out, uint16_t(mode));
    if (maskRegion) AppendClassicRegion(out, ReadRegionBands(maskRegion));
}

// The most bytes one packed row of planes takes: its count (a word) and the
// packer's worst case, runs of two among single bytes (four bytes for
// every three).
size_t WorstPackedRow(int32_t width) { return 2 + size_t(width) * 4 + 16; }

} // namespace

void AppendDirectBitsOpcode(std::vector<uint8_t>& out, const uint32_t* pixels, int32_t width, int32_t height,
                            const Rect& destination, const Rect* source, int16_t mode, Handle maskRegion) {
    const int32_t rowBytes = 4 * width;
    AppendDirectBitsHead(out, width, height, destination, source, mode, maskRegion);
    // Room for the packer's worst case, runs of two among single bytes.
    std::vector<uint8_t> planes(size_t(width) * 3), packed(size_t(width) * 6 + 16);
    for (int32_t y = 0; y < height; ++y) {
        SplitPlanes(pixels + size_t(y) * size_t(width), width, planes.data());
        Ptr source = reinterpret_cast<Ptr>(planes.data()), packedEnd = reinterpret_cast<Ptr>(packed.data());
        TbxPackBits(&source, &packedEnd, int16_t(width * 3));
        size_t n = size_t(packedEnd - reinterpret_cast<Ptr>(packed.data()));
        if (rowBytes > 250)
            AppendWord(out, uint32_t(n));
        else
            out.push_back(uint8_t(n));
        out.insert(out.end(), packed.begin(), packed.begin() + long(n));
    }
}

void AppendIndexedBitsOpcode(std::vector<uint8_t>& out, const uint8_t* rows, int32_t rowBytes, int32_t width,
                             int32_t height, int16_t depth, const std::vector<uint32_t>& table, const Rect& destination) {
    AppendWord(out, 0x0098);
    AppendWord(out, uint32_t(0x8000 | rowBytes));
    AppendRect(out, 0, 0, height, width);
    AppendWord(out, 0), AppendWord(out, 0), AppendLong(out, 0);
    AppendLong(out, 0x00480000), AppendLong(out, 0x00480000);
    AppendWord(out, 0), AppendWord(out, uint16_t(depth)), AppendWord(out, 1), AppendWord(out, uint16_t(depth));
    AppendLong(out, 0), AppendLong(out, 0), AppendLong(out, 0);
    // The colour table: each 8-bit channel widened to 16 bits.
    const size_t entries = std::min<size_t>(table.size(), size_t(1) << depth);
    AppendLong(out, 0), AppendWord(out, 0x8000), AppendWord(out, uint32_t(entries ? entries - 1 : 0));
    for (size_t i = 0; i < std::max<size_t>(entries, 1); ++i) {
        const uint32_t c = i < entries ? table[i] : 0;
        AppendWord(out, uint32_t(i));
        AppendWord(out, (c >> 16 & 0xFF) * 0x101), AppendWord(out, (c >> 8 & 0xFF) * 0x101);
        AppendWord(out, (c & 0xFF) * 0x101);
    }
    AppendRect(out, 0, 0, height, width);
    AppendRect(out, destination.top, destination.left, destination.bottom, destination.right);
    AppendWord(out, 0);
    const bool packed = rowBytes >= 8;
    std::vector<uint8_t> row(static_cast<size_t>(rowBytes));
    std::vector<uint8_t> packedRow(static_cast<size_t>(rowBytes) * 2 + 16);
    for (int32_t y = 0; y < height; ++y) {
        std::memcpy(row.data(), rows + size_t(y) * size_t(rowBytes), size_t(rowBytes));
        if (!packed) {
            out.insert(out.end(), row.begin(), row.end());
            continue;
        }
        Ptr in = reinterpret_cast<Ptr>(row.data()), end = reinterpret_cast<Ptr>(packedRow.data());
        TbxPackBits(&in, &end, int16_t(rowBytes));
        const size_t n = size_t(end - reinterpret_cast<Ptr>(packedRow.data()));
        if (rowBytes > 250) AppendWord(out, uint32_t(n));
        else out.push_back(uint8_t(n));
        out.insert(out.end(), packedRow.begin(), packedRow.begin() + long(n));
    }
}

GrafPtr TbxRecordingPort() { return gRecording ? gRecordingPort : nullptr; }
Handle TbxRecordingPicture() { return gRecording; }

void TbxStdPutPic(const void* data, int16_t byteCount) {
    if (!gRecording || !data || byteCount <= 0) return;
    int32_t size = TbxGetHandleSize(gRecording);
    TbxSetHandleSize(gRecording, size + byteCount);
    if (TbxMemError()) return;
    std::memcpy(TbxDeref(gRecording) + size, data, size_t(byteCount));
}

void RecordDirectBits(const uint32_t* pixels, int32_t width, int32_t height, const Rect& destination) {
    if (!gRecording || !pixels || width <= 0 || height <= 0) return;
    QDProcs* procs = TbxGetPortGrafProcs(gRecordingPort);
    std::vector<uint8_t> out;
    if (procs && procs->putPicProc) {
        // The port's own procedure takes the opcode in pieces.
        AppendDirectBitsOpcode(out, pixels, width, height, destination);
        if (out.size() % 2) out.push_back(0);
        PutRecordedPictureData(out);
        return;
    }
    // The rows are packed where they end up: the handle grows by the
    // opcode's worst size and is cut to what the rows took.
    AppendDirectBitsHead(out, width, height, destination, nullptr, 0, 0);
    const int32_t size = TbxGetHandleSize(gRecording);
    const int64_t worst = int64_t(out.size()) + int64_t(height) * int64_t(WorstPackedRow(width)) + 1;
    if (worst > INT32_MAX - int64_t(size)) return;
    TbxSetHandleSize(gRecording, size + int32_t(worst));
    if (TbxMemError()) return;
    uint8_t* start = reinterpret_cast<uint8_t*>(TbxDeref(gRecording)) + size;
    std::memcpy(start, out.data(), out.size());
    uint8_t* at = start + out.size();
    const bool wordCounts = 4 * width > 250;
    std::vector<uint8_t> planes(size_t(width) * 3);
    for (int32_t y = 0; y < height; ++y) {
        SplitPlanes(pixels + size_t(y) * size_t(width), width, planes.data());
        Ptr source = reinterpret_cast<Ptr>(planes.data());
        Ptr packed = reinterpret_cast<Ptr>(at + (wordCounts ? 2 : 1));
        const Ptr first = packed;
        TbxPackBits(&source, &packed, int16_t(width * 3));
        const size_t n = size_t(packed - first);
        if (wordCounts) {
            at[0] = uint8_t(n >> 8);
            at[1] = uint8_t(n);
        } else {
            at[0] = uint8_t(n);
        }
        at = reinterpret_cast<uint8_t*>(packed);
    }
    int64_t used = at - start;
    if (used % 2) *at = 0, ++used;
    TbxSetHandleSize(gRecording, size + int32_t(used));
}

// Handed in pieces a 16-bit count can carry.
void PutRecordedPictureData(const std::vector<uint8_t>& bytes) {
    if (!gRecording) return;
    QDProcs* procs = TbxGetPortGrafProcs(gRecordingPort);
    auto put = procs && procs->putPicProc ? reinterpret_cast<PutPicProc>(procs->putPicProc) : &TbxStdPutPic;
    for (size_t at = 0; at < bytes.size();) {
        auto piece = int16_t(std::min<size_t>(bytes.size() - at, 0x7FFE));
        put(bytes.data() + at, piece);
        at += size_t(piece);
    }
}

void TbxStdComment(int16_t kind, int16_t dataSize, Handle data) {
    if (!gRecording) return;
    std::vector<uint8_t> out;
    if (!data || dataSize <= 0) {
        AppendWord(out, 0x00A0);
        AppendWord(out, uint16_t(kind));
    } else {
        // Never more than the handle holds.
        int32_t n = std::min<int32_t>(dataSize, TbxGetHandleSize(data));
        AppendWord(out, 0x00A1);
        AppendWord(out, uint16_t(kind));
        AppendWord(out, uint16_t(n));
        out.insert(out.end(), TbxDeref(data), TbxDeref(data) + n);
        if (out.size() % 2) out.push_back(0);
    }
    PutRecordedPictureData(out);
}

void TbxPicComment(int16_t kind, int16_t dataSize, Handle data) {
    char line[64];
    std::snprintf(line, sizeof line, "PicComment %d %d", kind, dataSize);
    TbxRecordPresentation(line);
    GrafPtr port = nullptr;
    TbxGetPort(&port);
    if (!gRecording || port != gRecordingPort) return;
    QDProcs* procs = TbxGetPortGrafProcs(port);
    if (procs && procs->commentProc)
        reinterpret_cast<CommentProc>(procs->commentProc)(kind, dataSize, data);
    else
        TbxStdComment(kind, dataSize, data);
}

void TbxDrawObjectIntoPicture(win32::HENHMETAFILE metafile) {
    if (!gRecording || !metafile) return;
    Rect frame;
    TbxGetPictureFrame(gRecording, &frame);
    int32_t width = frame.right - frame.left, height = frame.bottom - frame.top;
    if (width <= 0 || height <= 0) return;
    std::vector<uint32_t> pixels = MetafilePixels(metafile, width, height);
    if (pixels.empty()) return;
    std::vector<uint8_t> out;
    AppendDirectBitsOpcode(out, pixels.data(), width, height, frame);
    if (out.size() % 2) out.push_back(0);
    PutRecordedPictureData(out);
    TbxRecordPresentation("DrawObjectIntoPicture");
}

void TbxDrawPicture(Handle picture, const Rect* destination) {
    if (!picture || TbxGetHandleSize(picture) < 10) return;
    Log("DrawPicture", destination);
    PlayPictureOpcodes(picture, destination);
}

namespace {
int16_t gPictureDrawMode = 0;
} // namespace

int16_t TbxSetPictureDrawMode(int16_t mode) {
    int16_t previous = gPictureDrawMode;
    gPictureDrawMode = mode;
    return previous;
}

int16_t TbxGetPictureDrawMode() { return gPictureDrawMode; }

void TbxGetPictureFrame(Handle picture, Rect* frame) {
    *frame = Rect{0, 0, 0, 0};
    if (!picture || TbxGetHandleSize(picture) < 10) return;
    const uint8_t* p = TbxDeref(picture);
    frame->top = GetHostWord(p + 2);
    frame->left = GetHostWord(p + 4);
    frame->bottom = GetHostWord(p + 6);
    frame->right = GetHostWord(p + 8);
}

namespace {

// A world's bit map must read as zeros, but drawing goes to the world's
// surface, so most of the map is never read at all. A large map is mapped
// straight from the system: its pages are zero until touched and cost nothing
// when nothing touches them (clearing 2 MB that no one reads was most of the
// time of opening a window-sized world). Nothing is written into a mapped map
// here, not even its length (a first write could make the system clear a
// whole huge page), so the lengths are kept aside.
constexpr size_t kMappedMapBytes = 64 * 1024;

std::unordered_map<const uint8_t*, size_t>& MappedBitMaps() {
    // Left to the end of the process, so that a world released at exit finds it.
    static auto* maps = new std::unordered_map<const uint8_t*, size_t>();
    return *maps;
}

uint8_t* NewZeroedBitMap(size_t bytes) {
    if (bytes < kMappedMapBytes) return new (std::nothrow) uint8_t[bytes]();
    void* mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    auto* bits = static_cast<uint8_t*>(mapped);
    MappedBitMaps()[bits] = bytes;
    return bits;
}

void DisposeZeroedBitMap(uint8_t* bits) {
    if (!bits) return;
    auto& maps = MappedBitMaps();
    auto found = maps.find(bits);
    if (found == maps.end()) {
        delete[] bits;
        return;
    }
    munmap(bits, found->second);
    maps.erase(found);
}

} // namespace

OSErr TbxNewGWorld(GWorldPtr* world, int16_t depth, const Rect* bounds) {
    return TbxNewGWorldDrawnOver(world, depth, bounds, nullptr);
}

OSErr TbxNewGWorldDrawnOver(GWorldPtr* world, int16_t depth, const Rect* bounds, const Rect* drawnOver) {
    *world = nullptr;
    // Depth 0 asks for the device's own depth: the screen's 32 bits.
    if (depth == 0) depth = 32;
    if (depth < 1) depth = 1;
    if (depth > 32) depth = 32;
    int32_t width = bounds->right > bounds->left ? bounds->right - bounds->left : 0;
    int32_t height = bounds->bottom > bounds->top ? bounds->bottom - bounds->top : 0;
    int32_t rowBytes = ((width * depth + 15) / 16) * 2;
    // The pixels are the bulk of a world: they ask the system allocator's
    // plan like any other block, so a world can be refused as memory runs out.
    if (!TbxAllocationAllowed(size_t(width) * size_t(height) * 4 + 1)) return -108;
    auto* port = new (std::nothrow) GrafPort{};
    uint8_t* pixels = NewZeroedBitMap(size_t(rowBytes) * size_t(height) + 1);
    if (!port || !pixels) {
        delete port;
        DisposeZeroedBitMap(pixels);
        return -108;
    }
    port->portRect = *bounds;
    port->portBits.baseAddr = pixels;
    port->portBits.rowBytes = int16_t(rowBytes);
    port->portBits.bounds = *bounds;
    // Drawn into like a window: a surface of the bounds (white), which a
    // one-bit world keeps black and white.
    AttachPortSurface(port, width, height, drawnOver);
    if (depth == 1) TbxPortSurface(port)->depth = 1;
    *world = port;
    return 0;
}

void TbxDisposeGWorld(GWorldPtr world) {
    if (!world) return;
    // The clip a drawing set on the world is the world's own.
    if (world->clipRgn) TbxDisposeRgn(world->clipRgn);
    if (world->visRgn) TbxDisposeRgn(world->visRgn);
    DetachPortSurface(world);
    DisposeZeroedBitMap(world->portBits.baseAddr);
    delete world;
}
