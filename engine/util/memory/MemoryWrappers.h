// The checked memory calls of the engine: thin wrappers over the toolbox
// memory manager that leave the result of their call in
// gUtil.LastToolboxError, which call sites test right after the call.
//
// A CountedList is a handle whose block holds a signed 16-bit element count,
// a signed 16-bit element size, then count packed elements; after every
// successful change the block is 4 + count x size bytes. Growing, inserting
// and removing keep the handle's lock and purge state.
#pragma once

#include "platform/toolbox/MacTypes.h"

// Null without a toolbox call for a negative size; LastToolboxError is
// refreshed from TbxMemError either way (so after a negative size it reports
// the previous memory call: test the handle, not the word).
Handle NewHandleChecked(int32_t size);
// As NewHandleChecked, with ReserveReleaseAllowed 0 during the call and back
// to what it held after it, so that a caller's closed gate stays closed.
Handle NewHandleNoGrow(int32_t size);
OSErr SetHandleSizeChecked(Handle h, int32_t newSize);
OSErr SetHandleSizeNoGrow(Handle h, int32_t newSize);
OSErr DisposeHandleChecked(Handle h);
void LockHandle(Handle h);
void UnlockHandle(Handle h);
void MakeHandlePurgeable(Handle h);
void MakeHandleUnpurgeable(Handle h);

// TbxGetResource, with TbxResError in LastToolboxError.
Handle GetResourceChecked(FourCharCode type, int16_t id);

// Copies: a new block of the source's size, bytes copied when there are any.
// A copy that cannot be made leaves null in *out and copies nothing.
void CloneHandle(Handle source, Handle* out);
void CloneHandleNoGrow(Handle source, Handle* out);
bool CopyHandleNoGrowOk(Handle source, Handle* out);
void CloneToCacheHandle(Handle source, Handle* out);
void CloneCacheBlock(Handle source, Handle* out);
void CloneCacheHandle(Handle source, Handle* out);

// destination := the first n bytes of the handle's block as a length-prefixed string.
void HandleBytesToPString(Handle h, uint8_t* destination, int32_t n);
// *out := a new handle of the string's characters; *length := their count.
void PStringToNewHandle(const uint8_t* string, Handle* out, int16_t* length);
// Writes the 4-byte value at block end - 6 and the 2-byte value at block end - 2.
void SetHandleTrailer(Handle h, const void* twoByteValue, const void* fourByteValue);

Handle NewCountedList(int16_t elementSize);
void GrowCountedList(Handle list, int16_t n);
void AppendCountedListElement(Handle list);
// index is 0-based; below 0 it becomes 0, above the count the count.
void InsertCountedListElements(Handle list, int16_t index, const void* source, int16_t n);
void InsertCountedListElement(Handle list, int16_t index, const void* source);
void RemoveCountedListElements(Handle list, int16_t index, int16_t n);
void RemoveCountedListElement(Handle list, int16_t index);
void ClearCountedList(Handle list);
void DisposeCountedList(Handle* list);

// Forwarders nothing calls yet: true when the 32-bit value at the address is
// below 0; TbxCopyBits with the same arguments; the current port, whose pixel
// map becomes pixMap when it is a colour port (negative version word).
bool IsNegativeLong(const int32_t* value);
struct BitMap;
struct GrafPort;
struct Rect;
void CopyBitsForward(const BitMap* source, const BitMap* destination, const Rect* sourceRect,
                     const Rect* destinationRect, int16_t mode, Handle maskRegion);
GrafPort* SetPortPixMap(Handle pixMap);
