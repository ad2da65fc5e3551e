/*
 * Orders handles by their unsigned 4-byte value and disposes them on request or at destruction.
 */
#include "engine/util/memory/HandleList.h"

#include "platform/toolbox/Memory.h"

#include <cstring>

HandleList::~HandleList() {
    // Must happen here, because the base destructor then disposes the block holding the entries.
    if (owns) DisposeAllHandles();
}

int32_t HandleList::CompareElements(const void* a, const void* b) {
    uint32_t x, y;
    std::memcpy(&x, a, 4);
    std::memcpy(&y, b, 4);
    return x > y ? 1 : (x < y ? -1 : 0);
}

void HandleList::DisposeAllHandles() {
    for (int32_t i = count - 1; i >= 0; --i) {
        Handle h;
        std::memcpy(&h, GetElements() + i * 4, 4);
        if (!h) continue;
        TbxDisposeHandle(h);
        h = 0;
        std::memcpy(GetElements() + i * 4, &h, 4);
    }
}
