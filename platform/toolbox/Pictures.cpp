#include "platform/toolbox/Pictures.h"

#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

// The picture being recorded (0 when none).
Handle gRecording = 0;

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
    Log("OpenPicture", frame);
    return picture;
}

void TbxClosePicture() {
    if (!gRecording) return;
    Handle picture = gRecording;
    gRecording = 0;
    int32_t size = TbxGetHandleSize(picture);
    TbxSetHandleSize(picture, size + 2);
    if (TbxMemError()) return;
    uint8_t* p = TbxDeref(picture);
    PutWord(p + size, 0x00FF);
    PutHostWord(p, (size + 2) & 0xFFFF);
    TbxRecordPresentation("ClosePicture");
}

void TbxDrawPicture(Handle picture, const Rect* destination) {
    if (!picture || TbxGetHandleSize(picture) < 10) return;
    Log("DrawPicture", destination);
    PlayPictureOpcodes(picture, destination);
}

void TbxGetPictureFrame(Handle picture, Rect* frame) {
    *frame = Rect{0, 0, 0, 0};
    if (!picture || TbxGetHandleSize(picture) < 10) return;
    const uint8_t* p = TbxDeref(picture);
    frame->top = GetHostWord(p + 2);
    frame->left = GetHostWord(p + 4);
    frame->bottom = GetHostWord(p + 6);
    frame->right = GetHostWord(p + 8);
}

OSErr TbxNewGWorld(GWorldPtr* world, int16_t depth, const Rect* bounds) {
    *world = nullptr;
    if (depth < 1) depth = 1;
    if (depth > 32) depth = 32;
    int32_t width = bounds->right > bounds->left ? bounds->right - bounds->left : 0;
    int32_t height = bounds->bottom > bounds->top ? bounds->bottom - bounds->top : 0;
    int32_t rowBytes = ((width * depth + 15) / 16) * 2;
    auto* port = new (std::nothrow) GrafPort{};
    uint8_t* pixels = new (std::nothrow) uint8_t[size_t(rowBytes) * size_t(height) + 1]();
    if (!port || !pixels) {
        delete port;
        delete[] pixels;
        return -108;
    }
    port->portRect = *bounds;
    port->portBits.baseAddr = pixels;
    port->portBits.rowBytes = int16_t(rowBytes);
    port->portBits.bounds = *bounds;
    // Drawn into like a window: a surface of the bounds (white), which a
    // one-bit world keeps black and white.
    AttachPortSurface(port, width, height);
    if (depth == 1) TbxPortSurface(port)->depth = 1;
    *world = port;
    return 0;
}

void TbxDisposeGWorld(GWorldPtr world) {
    if (!world) return;
    DetachPortSurface(world);
    delete[] world->portBits.baseAddr;
    delete world;
}
