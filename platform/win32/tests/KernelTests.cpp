/*
 * Exercises the kernel layer's coroutine stacks, global memory and tick count against the real
 * allocator and a settable clock. The allocation limit and the manual clock are shared by the
 * whole process, so the tests that set them put them back before they end, and use expectations
 * that do not stop the test on the way there.
 */
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Memory.h"
#include "platform/win32/Kernel.h"
#include "platform/win32/Threads.h"

#include <gtest/gtest.h>

namespace {

// A stack given back is kept for the next of its own size only, whole: its
// guard below the usable bytes, every usable byte writable.
TEST(Kernel, AStackGivenBackServesTheNextOfItsOwnSizeOnly) {
    win32::CoroutineStack first{};
    ASSERT_TRUE(win32::AllocateCoroutineStack(200 * 1024, &first));
    // Freeing clears the struct, so the address is kept here to recognise the mapping when it
    // comes back.
    void* const mapping = first.mapping;
    win32::FreeCoroutineStack(&first);
    EXPECT_EQ(first.mapping, nullptr);
    win32::CoroutineStack larger{};
    ASSERT_TRUE(win32::AllocateCoroutineStack(300 * 1024, &larger));
    EXPECT_NE(larger.mapping, mapping);
    EXPECT_GE(size_t(larger.top - larger.low), size_t(300 * 1024));
    win32::CoroutineStack again{};
    ASSERT_TRUE(win32::AllocateCoroutineStack(200 * 1024, &again));
    EXPECT_EQ(again.mapping, mapping);
    EXPECT_GE(size_t(again.top - again.low), size_t(200 * 1024));
    // The guard ends just below low: low - 1 is its last byte and low the first usable one.
    EXPECT_TRUE(win32::IsInStackGuard(again.low - 1, again.mapping, again.low));
    EXPECT_FALSE(win32::IsInStackGuard(again.low, again.mapping, again.low));
    again.low[0] = 1;
    again.top[-1] = 2;
    win32::FreeCoroutineStack(&again);
    win32::FreeCoroutineStack(&larger);
}

TEST(Kernel, GlobalAllocIsAlignedSizedAndCleared) {
    // The low 16 bits of 65536 + 42 are 42, so a size cut to 16 bits would show up in GlobalSize.
    for (size_t size : {size_t(1), size_t(42), size_t(65536 + 42)}) {
        auto* p = static_cast<uint8_t*>(win32::GlobalAlloc(win32::GPTR, size));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
        EXPECT_EQ(win32::GlobalSize(p), size);
        for (size_t i = 0; i < size; ++i)
            ASSERT_EQ(p[i], 0);
        EXPECT_EQ(win32::GlobalFree(p), nullptr);
    }
    EXPECT_EQ(win32::GlobalFree(nullptr), nullptr);
}

TEST(Kernel, GlobalAllocFailsWhenToldTo) {
    TbxFailAllocationsAbove(100);
    EXPECT_EQ(win32::GlobalAlloc(0, 1000), nullptr);
    void* small = win32::GlobalAlloc(0, 10);
    EXPECT_NE(small, nullptr);
    win32::GlobalFree(small);
    TbxClearAllocationFailures();
}

TEST(Kernel, TickCountAndMillisecondsShareTheClock) {
    ClockUseManual(1000);
    uint32_t ms = win32::GetTickCount();
    // The clock counts 60 ticks a second: 1000 ticks are 16666 ms, rounded down, and the 1000 ms
    // added below are 60 ticks more, giving 1060.
    EXPECT_EQ(ms, 1000u * 1000 / 60);
    ClockAdvanceMilliseconds(1000);
    EXPECT_EQ(win32::GetTickCount(), ms + 1000);
    EXPECT_EQ(TbxTickCount(), 1060u);
    ClockUseReal();
}

} // namespace
