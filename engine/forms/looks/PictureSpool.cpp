// Picture recording into a handle that grows in large steps: the port's
// picture-data procedure is the engine's own for the time of a recording,
// and each piece of picture data is appended to the picture's handle,
// which grows by the piece plus 4096 bytes whenever it is full.
#include "engine/forms/looks/Looks.h"

#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/PictureRecording.h"

#include <cstring>

struct PictureSpoolRecord {
    GrafPtr port;
    int32_t savedPosition;
    int32_t savedAllocated;
    CQDProcs procs;
    QDProcs* savedProcs;
};

namespace {
constexpr int32_t kSpoolStep = 4096;
constexpr int32_t kLongSizeOffset = 16;
// Bytes written so far (-1: not known yet) and the handle's size.
int32_t gSpoolPosition = -1;
int32_t gSpoolAllocated = 0;
} // namespace

PictureSpoolRecord* InstallPictureSpoolProcs() {
    auto* record = reinterpret_cast<PictureSpoolRecord*>(TbxNewPtrClear(int32_t(sizeof(PictureSpoolRecord))));
    if (!record) return nullptr;
    TbxGetPort(&record->port);
    record->savedPosition = gSpoolPosition;
    record->savedAllocated = gSpoolAllocated;
    record->savedProcs = TbxGetPortGrafProcs(record->port);
    TbxSetStdCProcs(&record->procs);
    if (record->savedProcs) static_cast<QDProcs&>(record->procs) = *record->savedProcs;
    record->procs.putPicProc = reinterpret_cast<void*>(&SpoolPictureData);
    TbxSetPortGrafProcs(record->port, &record->procs);
    gSpoolPosition = -1;
    return record;
}

void SpoolPictureData(const void* data, int16_t length) {
    Handle picture = TbxRecordingPicture();
    if (!picture || !data) return;
    const int32_t count = uint16_t(length);
    if (gSpoolPosition == -1) gSpoolPosition = gSpoolAllocated = TbxGetHandleSize(picture);
    if (gSpoolAllocated < gSpoolPosition + count) {
        TbxSetHandleSize(picture, gSpoolAllocated + count + kSpoolStep);
        // A piece that finds no room is dropped; the recording goes on.
        if (TbxMemError()) return;
        gSpoolAllocated += count + kSpoolStep;
    }
    uint8_t* bytes = TbxDeref(picture);
    std::memcpy(bytes + gSpoolPosition, data, size_t(count));
    gSpoolPosition += count;
    // The size word in the handle's byte order, as every picture handle
    // keeps it; a picture past 32767 bytes also gets its full size in the
    // header, most significant byte first as the opcodes are.
    const uint16_t low = uint16_t(gSpoolPosition);
    std::memcpy(bytes, &low, 2);
    if (gSpoolPosition > 32767) {
        const uint32_t size = uint32_t(gSpoolPosition);
        const uint8_t big[4] = {uint8_t(size >> 24), uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size)};
        std::memcpy(bytes + kLongSizeOffset, big, 4);
    }
}

void RemovePictureSpoolProcs(PictureSpoolRecord** slot, Handle picture) {
    if (!slot || !*slot) return;
    PictureSpoolRecord* record = *slot;
    TbxSetPortGrafProcs(record->port, record->savedProcs);
    if (picture && gSpoolPosition >= 0) TbxSetHandleSize(picture, gSpoolPosition);
    gSpoolPosition = record->savedPosition;
    gSpoolAllocated = record->savedAllocated;
    TbxDisposePtr(reinterpret_cast<Ptr>(record));
    *slot = nullptr;
}
