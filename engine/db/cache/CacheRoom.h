// Resizing a cache block that keeps growing in small steps.
#pragma once

#include "platform/toolbox/MacTypes.h"

#include <cstdint>

// CacheResize for a block that will keep growing to about room bytes: when
// it has to move, it moves where the free bytes behind it complete room, and
// growing into them leaves the next allocations where they were. Errors and
// results are those of CacheResize.
void CacheResizeWithRoom(Handle h, int32_t newSize, int32_t room);

// Makes every record directory cursor walk the tree again at its next
// lookup (the area is formatted: no handle of it stands for what it did).
void ForgetRecordCacheCursors();
