// Byte-order conversion of resource data.
//
// Resources are stored most significant byte first; this host is least
// significant byte first. Each of the framework's own resource types that
// holds numbers is described, as code, by the offsets of its 16-bit and
// 32-bit fields, its counts and its lists of records, so its data can be
// converted in place after loading and back before writing.
#pragma once

#include "platform/toolbox/MacTypes.h"

#include <cstdint>

// Converts the data of a framework resource type in place. direction 0
// converts host order to file order; any other value converts file order to
// host order. Counts that steer a walk are always taken in host order (read
// before the swap towards the file, after it towards the host), so the two
// directions visit the same fields. A field is swapped only when all its
// bytes lie inside the data, and a list stops at the end of the data even
// when its count asks for more. Answers 1 when the type is one of the
// framework's (the data converted), 0 for any other type (the data untouched).
// Fits ResourceFlipProc (platform/toolbox/Resources.h).
uint8_t FlipResourceData(int16_t direction, ResType type, int32_t size, void* data);

// Reverse the bytes of one 2-, 4- or 8-byte value in place.
void SwapShort(void* p);
void SwapLong(void* p);
void SwapDouble(void* p);
// The same for n consecutive values.
void SwapShortArray(void* p, int32_t n);
void SwapLongArray(void* p, int32_t n);
void SwapDoubleArray(void* p, int32_t n);
// Rewrites a host double as stored: high 32-bit word first, each word most
// significant byte first (a full reversal on this host).
void StoreDoubleMsbFirst(void* p);
