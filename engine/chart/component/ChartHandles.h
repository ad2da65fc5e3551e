// The chart component's memory handles.
//
// Every block of the component is a relocatable handle, made cleared and
// kept locked while it exists, so that an address taken from it stays good.
// The component reaches its handles only through these calls, which check a
// handle before use and tell resource handles (released to their file) from
// its own (freed).
//
// A handle is valid when the memory manager knows it as a live handle and its
// block is present: 0, an odd value, a disposed token and a purged block are
// all invalid, and no value crashes the test.
#pragma once

#include "platform/toolbox/Windows.h"

#include <cstdint>

bool IsValidHandle(Handle h);
// The locked bit of the handle's state; false when the state cannot be read.
bool IsHandleLocked(Handle h);
// The handle was loaded from a resource file.
bool IsResourceHandle(Handle h);

// A new cleared, locked handle; 0 when it cannot be made (the memory
// manager's error says why).
Handle NewChartHandle(int32_t size);
Handle AllocChartHandle(int32_t size);
// Resizes a valid handle, unlocking it for the resize; it is locked after,
// whatever it was before. The resize's result (-109 for an invalid handle,
// which is left alone).
OSErr SetChartHandleSize(Handle h, int32_t size);
// Releases a valid handle: a resource goes back to its file, any other block
// is freed. An invalid handle is left alone.
void DisposeChartHandle(Handle h);
void LockChartHandle(Handle h);
void UnlockChartHandle(Handle h);
// Replaces *h by a copy of its block; the memory manager's result, -109 for
// an invalid handle (then *h is unchanged).
OSErr DuplicateChartHandle(Handle* h);
// Moves count bytes when both addresses are given and count is positive.
void CopyChartBytes(const void* source, void* destination, int32_t count);

int32_t AbsInt(int32_t value);
double AbsDouble(double value);
bool ChartPointsEqual(Point a, Point b);

// One step of a modal dialog: the toolbox's modal dialog call with the event
// filter when one is given, else without.
void ChartModalDialog(ModalFilterProc filter, int16_t* item);
