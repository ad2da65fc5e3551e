// Handles in archive streams: a 32-bit size, then the bytes
// (engine/util/Runtime.h).
#include "engine/util/Runtime.h"

#include "engine/util/memory/ByteStream.h"
#include "engine/util/resources/ByteSwapDescriptions.h"
#include "engine/lang/resources/ResourceTypeSwap.h"
#include "platform/toolbox/Memory.h"

namespace {
// The swap description of a stored handle's header, and where its typed
// items begin.
constexpr int16_t kStoredHandleSwapDescription = 31;
constexpr int32_t kStoredHandleItemsOffset = 16;
} // namespace

int32_t WriteHandleToStream(ByteStream* stream, Handle h) {
    int32_t size = h ? TbxGetHandleSize(h) : 0;
    int32_t status = stream->WriteLong(&size);
    if (status != 0 || size == 0) return status;
    uint8_t state = TbxHGetState(h);
    TbxLockHandle(h);
    status = stream->WriteBytes(TbxDeref(h), size);
    TbxHSetState(h, state);
    return status;
}

int32_t ReadHandleFromStream(ByteStream* stream, Handle* h) {
    *h = 0;
    int32_t size = 0;
    int32_t status = stream->ReadLong(&size);
    if (status != 0) return status;
    if (size == 0) return 0;
    // A damaged size must not make a huge block, nor one the stream cannot fill.
    if (size < 0 || size > stream->BytesLeft()) return stream->error = -1;
    Handle data = TbxNewHandle(size);
    if (!data) return -108;
    status = stream->ReadBytes(TbxDeref(data), size);
    if (status != 0 || stream->lastCount != size) {
        TbxDisposeHandle(data);
        return status != 0 ? status : -39;
    }
    if (stream->swap) {
        int32_t walked = 0;
        SwapStructureFromFile(kStoredHandleSwapDescription, TbxDeref(data), 0, &walked, size);
        if (size > kStoredHandleItemsOffset)
            SwapTypedItemList(1, size - kStoredHandleItemsOffset, TbxDeref(data) + kStoredHandleItemsOffset);
    }
    *h = data;
    return 0;
}
