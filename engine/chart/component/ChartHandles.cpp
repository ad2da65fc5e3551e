/*
 * Guards the toolbox's memory calls for the rest of the component. Each handle operation first
 * runs the validity test and does nothing, or returns nilHandleErr, when it fails. Resizing and
 * disposing also look at the lock, and disposing asks whether a resource file owns the block.
 */
#include "engine/chart/component/ChartHandles.h"

#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

#include <cmath>

bool IsValidHandle(Handle h) {
    // The memory manager vouches for the token first, so a stale or made-up
    // value is refused without being looked through; a purged block has no
    // address.
    return TbxIsValidHandle(h) && !IsCacheHandle(h) && TbxDeref(h) != nullptr;
}

bool IsHandleLocked(Handle h) {
    if (!TbxIsValidHandle(h) || IsCacheHandle(h)) return false;
    uint8_t state = TbxHGetState(h);
    return TbxMemError() == noErr && (state & kHandleLockedBit) != 0;
}

bool IsResourceHandle(Handle h) { return IsValidHandle(h) && TbxHomeResFile(h) != -1; }

Handle NewChartHandle(int32_t size) {
    Handle h = TbxNewHandleClear(size);
    if (h) TbxLockHandle(h);
    return h;
}

Handle AllocChartHandle(int32_t size) { return NewChartHandle(size); }

OSErr SetChartHandleSize(Handle h, int32_t size) {
    if (!IsValidHandle(h)) return nilHandleErr;
    // The error is read straight after the resize, before the lock call can replace it. The lock
    // is then taken even when the resize failed, so the block ends locked on both paths.
    if (IsHandleLocked(h)) TbxUnlockHandle(h);
    TbxSetHandleSize(h, size);
    const OSErr err = TbxMemError();
    if (IsValidHandle(h)) TbxLockHandle(h);
    return err;
}

void DisposeChartHandle(Handle h) {
    if (!IsValidHandle(h)) return;
    if (IsHandleLocked(h)) TbxUnlockHandle(h);
    if (IsResourceHandle(h)) TbxReleaseResource(h);
    else TbxDisposeHandle(h);
}

void LockChartHandle(Handle h) {
    if (IsValidHandle(h)) TbxLockHandle(h);
}

void UnlockChartHandle(Handle h) {
    if (IsValidHandle(h)) TbxUnlockHandle(h);
}

OSErr DuplicateChartHandle(Handle* h) {
    if (!h || !IsValidHandle(*h)) return nilHandleErr;
    return TbxHandToHand(h);
}

void CopyChartBytes(const void* source, void* destination, int32_t count) {
    // A null address or a count below 1 makes this a no-op.
    if (source && destination && count >= 1) TbxBlockMove(source, destination, count);
}

// Negating in unsigned arithmetic avoids signed overflow: INT32_MIN has no positive counterpart
// and comes back unchanged.
int32_t AbsInt(int32_t value) { return value < 0 ? int32_t(0u - uint32_t(value)) : value; }

double AbsDouble(double value) { return std::fabs(value); }

bool ChartPointsEqual(Point a, Point b) { return a.v == b.v && a.h == b.h; }

void ChartModalDialog(ModalFilterProc filter, int16_t* item) { TbxModalDialog(filter, item); }
