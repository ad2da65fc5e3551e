#include "platform/win32/Kernel.h"

#include "platform/screen/TickClock.h"
#include "platform/toolbox/Memory.h"

#include <cstdlib>
#include <cstring>

namespace win32 {

namespace {
// Each block carries its size in a 16-byte head, which keeps the payload aligned.
struct GlobalHead {
    uint64_t size;
    uint64_t magic;
};
constexpr uint64_t kGlobalMagic = 0x474C4F42414C2121ull;
} // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
    if (!TbxAllocationAllowed(bytes)) return nullptr;
    size_t total = (sizeof(GlobalHead) + bytes + 15) & ~size_t(15);
    auto* head = static_cast<GlobalHead*>(std::aligned_alloc(16, total));
    if (!head) return nullptr;
    head->size = bytes;
    head->magic = kGlobalMagic;
    void* block = head + 1;
    if (flags & GMEM_ZEROINIT) std::memset(block, 0, bytes);
    return block;
}

HGLOBAL GlobalFree(HGLOBAL block) {
    if (block) {
        GlobalHead* head = static_cast<GlobalHead*>(block) - 1;
        head->magic = 0;
        std::free(head);
    }
    return nullptr;
}

SIZE_T GlobalSize(HGLOBAL block) {
    return block ? (static_cast<GlobalHead*>(block) - 1)->size : 0;
}

void* GlobalLock(HGLOBAL block) {
    return block;
}

BOOL GlobalUnlock(HGLOBAL) {
    return 0;
}

DWORD GetTickCount() {
    return DWORD(ClockMilliseconds());
}

BOOL QueryPerformanceCounter(int64_t* count) {
    *count = int64_t(ClockUnits());
    return 1;
}

BOOL QueryPerformanceFrequency(int64_t* frequency) {
    *frequency = 6000;
    return 1;
}

} // namespace win32
