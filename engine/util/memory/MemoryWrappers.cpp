/*
 * Wraps Toolbox memory calls so that their result lands in gUtil.LastToolboxError, and builds
 * handle copying and counted lists on top. The NoGrow forms switch gUtil.ReserveReleaseAllowed off
 * for just one call. The clone functions differ in where the size comes from, which allocator
 * makes the copy and whether the handle or the recorded error decides success. Counted lists use
 * the Toolbox directly and leave LastToolboxError alone.
 */
#include "engine/util/memory/MemoryWrappers.h"

#include "engine/db/Cache.h"
#include "engine/db/RecordBitmaps.h"
#include "engine/util/UtilState.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"

#include <cstring>

Handle NewHandleChecked(int32_t size) {
    Handle h = 0;
    // A negative size never reaches the allocator and gives a null handle.
    if (size >= 0) h = TbxNewHandle(size);
    gUtil.LastToolboxError = TbxMemError();
    return h;
}

Handle NewHandleNoGrow(int32_t size) {
    Handle h = 0;
    // The old value is saved and put back rather than set to 1, so a caller that had already
    // switched it off keeps it off.
    uint8_t gate = gUtil.ReserveReleaseAllowed;
    gUtil.ReserveReleaseAllowed = 0;
    if (size >= 0) h = TbxNewHandle(size);
    gUtil.ReserveReleaseAllowed = gate;
    gUtil.LastToolboxError = TbxMemError();
    return h;
}

OSErr SetHandleSizeChecked(Handle h, int32_t newSize) {
    TbxSetHandleSize(h, newSize);
    return gUtil.LastToolboxError = TbxMemError();
}

OSErr SetHandleSizeNoGrow(Handle h, int32_t newSize) {
    uint8_t gate = gUtil.ReserveReleaseAllowed;
    gUtil.ReserveReleaseAllowed = 0;
    TbxSetHandleSize(h, newSize);
    gUtil.ReserveReleaseAllowed = gate;
    return gUtil.LastToolboxError = TbxMemError();
}

OSErr DisposeHandleChecked(Handle h) {
    TbxDisposeHandle(h);
    return gUtil.LastToolboxError = TbxMemError();
}

void LockHandle(Handle h) { TbxLockHandle(h); }
void UnlockHandle(Handle h) { TbxUnlockHandle(h); }
void MakeHandlePurgeable(Handle h) { TbxHPurge(h); }
void MakeHandleUnpurgeable(Handle h) { TbxHNoPurge(h); }

namespace {

// Copies the first size bytes of source into copy.
void CopyBlock(Handle source, Handle copy, int32_t size) {
    // Both handles are dereferenced here, after the copy was allocated, because an allocation can
    // move relocatable blocks.
    if (size > 0) TbxBlockMove(TbxDeref(source), TbxDeref(copy), size);
}

// A NoGrow copy of size bytes, judged by LastToolboxError.
void CloneNoGrow(Handle source, int32_t size, Handle* out) {
    Handle copy = NewHandleNoGrow(size);
    // The recorded error decides, so a handle that arrives together with an error is disposed and
    // the caller gets null.
    if (gUtil.LastToolboxError != 0) {
        if (copy) TbxDisposeHandle(copy);
        *out = 0;
        return;
    }
    CopyBlock(source, copy, size);
    *out = copy;
}

} // namespace

void CloneHandle(Handle source, Handle* out) {
    int32_t size = TbxGetHandleSize(source);
    Handle copy = NewHandleChecked(size);
    if (copy) CopyBlock(source, copy, size);
    *out = copy;
}

void CloneHandleNoGrow(Handle source, Handle* out) { CloneNoGrow(source, TbxGetHandleSize(source), out); }

bool CopyHandleNoGrowOk(Handle source, Handle* out) {
    int32_t size = TbxGetHandleSize(source);
    Handle copy = NewHandleNoGrow(size);
    if (copy) CopyBlock(source, copy, size);
    *out = copy;
    // Success depends on the handle alone here, unlike CloneNoGrow.
    return copy != 0;
}

void CloneToCacheHandle(Handle source, Handle* out) {
    int32_t size = TbxGetHandleSize(source);
    Handle copy = CacheAllocate(size, -1);
    if (copy) CopyBlock(source, copy, size);
    *out = copy;
}

void CloneCacheBlock(Handle source, Handle* out) {
    // A cache block's size must come from CacheBlockSize; CloneToCacheHandle takes an ordinary
    // handle and asks the Toolbox instead.
    int32_t size = CacheBlockSize(source);
    Handle copy = CacheAllocate(size, -1);
    if (copy) CopyBlock(source, copy, size);
    *out = copy;
}

// Sized as a cache block, but the copy is an ordinary handle from NewHandleNoGrow.
void CloneCacheHandle(Handle source, Handle* out) { CloneNoGrow(source, CacheBlockSize(source), out); }

void HandleBytesToPString(Handle h, uint8_t* destination, int32_t n) {
    BytesToPString(TbxDeref(h), destination, n);
}

// The length is set even when the allocation fails; the handle is sized for the characters without
// their length byte.
void PStringToNewHandle(const uint8_t* string, Handle* out, int16_t* length) {
    *length = string[0];
    *out = NewHandleChecked(*length);
    if (*out) PStringToBytes(string, TbxDeref(*out));
}

void SetHandleTrailer(Handle h, const void* twoByteValue, const void* fourByteValue) {
    int32_t end = TbxGetHandleSize(h);
    Ptr p = TbxDeref(h);
    // Fills the last six bytes, four-byte value first: in a 20-byte block it takes offsets 14 to
    // 17 and the two-byte value 18 and 19. The block must hold at least six bytes.
    TbxBlockMove(fourByteValue, p + end - 6, 4);
    TbxBlockMove(twoByteValue, p + end - 2, 2);
}

// --- CountedList -------------------------------------------------------------

namespace {

// The list's first four bytes; elements follow at offset 4, and both fields are needed to find the
// end.
struct CountedListHeader {
    int16_t count;
    int16_t elementSize;
};

CountedListHeader* HeaderOf(Handle list) { return TbxDerefAs<CountedListHeader>(list); }

// Resizes the block with the handle unlocked, then puts its state back.
bool ResizeKeepingState(Handle list, int32_t size) {
    // Unlocking lets the block move, so addresses taken before this call are stale afterwards. The
    // error is read before the state is restored, so that call cannot replace it.
    uint8_t state = TbxHGetState(list);
    TbxUnlockHandle(list);
    TbxSetHandleSize(list, size);
    bool ok = TbxMemError() == noErr;
    TbxHSetState(list, state);
    return ok;
}

} // namespace

Handle NewCountedList(int16_t elementSize) {
    Handle list = TbxNewHandle(4);
    if (!list) return 0;
    *HeaderOf(list) = {0, elementSize};
    return list;
}

void GrowCountedList(Handle list, int16_t n) {
    int32_t size = TbxGetHandleSize(list) + int32_t(n) * HeaderOf(list)->elementSize;
    // Count follows only a successful resize, which is how InsertCountedListElements detects
    // failure. The added elements are not cleared.
    if (ResizeKeepingState(list, size)) HeaderOf(list)->count = int16_t(HeaderOf(list)->count + n);
}

void AppendCountedListElement(Handle list) { GrowCountedList(list, 1); }

void InsertCountedListElements(Handle list, int16_t index, const void* source, int16_t n) {
    int16_t oldCount = HeaderOf(list)->count;
    if (index < 0) index = 0;
    if (index > oldCount) index = oldCount;
    GrowCountedList(list, n);
    // The header is fetched again because growing may have moved the block.
    CountedListHeader* header = HeaderOf(list);
    if (header->count == oldCount) return; // the block could not grow
    int32_t size = header->elementSize;
    uint8_t* elements = TbxDeref(list) + 4;
    // With 5 elements of 4 bytes, index 2 and n 2, the 12 bytes at offset 8 move to offset 16. A
    // null source leaves old bytes in the gap for the caller to fill.
    TbxBlockMove(elements + index * size, elements + (index + n) * size, (oldCount - index) * size);
    if (source) TbxBlockMove(source, elements + index * size, n * size);
}

void InsertCountedListElement(Handle list, int16_t index, const void* source) {
    InsertCountedListElements(list, index, source, 1);
}

void RemoveCountedListElements(Handle list, int16_t index, int16_t n) {
    CountedListHeader* header = HeaderOf(list);
    if (index < 0) index = 0;
    if (index > header->count - 1) return;
    // Cuts the range at the end: with count 5, index 3 and n 4, n becomes 2 and count drops to 3.
    if (n > header->count - index) n = int16_t(header->count - index);
    if (n <= 0) return;
    int32_t size = header->elementSize;
    uint8_t* elements = TbxDeref(list) + 4;
    TbxBlockMove(elements + (index + n) * size, elements + index * size,
                 (header->count - index - n) * size);
    // Count is lowered before the resize, which computes the new size from it and may make header
    // stale.
    header->count = int16_t(header->count - n);
    ResizeKeepingState(list, 4 + header->count * size);
}

void RemoveCountedListElement(Handle list, int16_t index) { RemoveCountedListElements(list, index, 1); }

void ClearCountedList(Handle list) {
    // The four bytes kept are the header, so elementSize survives and the list can be filled
    // again.
    TbxSetHandleSize(list, 4);
    HeaderOf(list)->count = 0;
}

void DisposeCountedList(Handle* list) {
    if (*list) {
        TbxUnlockHandle(*list);
        TbxDisposeHandle(*list);
    }
    *list = 0;
}

bool IsNegativeLong(const int32_t* value) { return *value < 0; }

void CopyBitsForward(const BitMap* source, const BitMap* destination, const Rect* sourceRect,
                     const Rect* destinationRect, int16_t mode, Handle maskRegion) {
    TbxCopyBits(source, destination, sourceRect, destinationRect, mode, maskRegion);
}

GrafPort* SetPortPixMap(Handle pixMap) {
    GrafPtr port;
    TbxGetPort(&port);
    // QuickDraw marks a colour port by a negative portVersion; another port is left unchanged but
    // still returned.
    if (port->portVersion < 0) port->portPixMap = pixMap;
    return port;
}
