// The data of a block the caller holds, looked up without the checks a
// handle of unknown origin needs.
//
// TbxDeref takes any token and proves it live before answering (the table
// slot, the cell's range, the block's owner): about forty instructions for a
// cache handle. A record loaded to read one field resolves its image, its
// buffer and the buffer's blocks some fifteen times, which made the lookups
// a third of a scan. The handles resolved here are ones this code made or
// just found in its own structures (a buffer's blocks, an image in the
// record directory), so the cell is read directly. A toolbox handle the area
// fell back on goes through TbxDeref as before. Test builds check every
// answer against TbxDeref, whose strict checks then still catch a stale
// handle.
#pragma once

#include "engine/db/Cache.h"
#include "platform/toolbox/Memory.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

[[gnu::always_inline]] inline Ptr HeldBlockData(Handle h) {
    const uint32_t cell = h & ~kCacheHandleBit;
    // Marker values (-2, -4) have bit 30 set too: outside the area, they
    // get TbxDeref's answer.
    if (!IsCacheHandle(h) || !gCache.base || cell >= uint32_t(gCache.areaSize)) return TbxDeref(h);
    uint32_t data;
    std::memcpy(&data, gCache.base + cell, 4);
    Ptr answer = gCache.base + data;
#ifndef NDEBUG
    if (TbxDeref(h) != answer) std::abort();
#endif
    return answer;
}

template <typename T> [[gnu::always_inline]] inline T* HeldBlockDataAs(Handle h) {
    return reinterpret_cast<T*>(HeldBlockData(h));
}

// The data and logical size of a live toolbox handle from one look at the
// handle table, with the memory error left as TbxGetHandleSize leaves it;
// null (nothing done) for any other handle, an empty one included, which
// the caller then asks the usual way. For the small tables read on every
// record or key (the table directory, the index descriptors).
[[gnu::always_inline]] inline Ptr LiveHandleData(Handle h, int32_t* size) {
    tbxmem::Slot* slot = tbxmem::LiveSlot(h);
    if (!slot || !slot->data) return nullptr;
    tbxmem::gHot.lastError = noErr;
    *size = slot->size;
    return slot->data;
}
