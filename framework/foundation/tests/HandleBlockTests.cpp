/*
 * Checks that a HandleBlock keeps its bytes, size and lock count right while its handle is locked,
 * resized, given away, replaced or moved to another manager. Most blocks live in the global
 * manager, which the test environment creates before the tests run; one test adds a second, local
 * manager. Simulated allocation failures are a switch shared by all tests, so each use is cleared
 * again before the test goes on.
 */
#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HandleBlock.h"
#include "framework/foundation/HandleManager.h"

#include "platform/toolbox/Memory.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

HandleManager& Global() {
    return *GetHandleManager();
}

TEST(HandleBlock, LocksNest) {
    HandleBlock block(16);
    void* first = block.Lock();
    EXPECT_EQ(block.Lock(), first);
    block.Unlock();
    EXPECT_EQ(Global().IsHandleLocked(block.GetHandle()), 1);
    EXPECT_EQ(block.GetAddress(), first);
    block.Unlock();
    EXPECT_EQ(Global().IsHandleLocked(block.GetHandle()), 0);
    // The address is available only while a lock is held, so it is null once the second Unlock has
    // balanced the second Lock.
    EXPECT_EQ(block.GetAddress(), nullptr);
    block.Unlock(); // one too many does nothing
    EXPECT_EQ(Global().IsHandleLocked(block.GetHandle()), 0);
}

TEST(HandleBlock, WritePastTheEndGrowsTheBlock) {
    HandleBlock block(16, 0, nullptr);
    const char ten[] = "0123456789";
    // Ten bytes at offset 20 need 30 bytes, so the 16-byte block grows to exactly that.
    ASSERT_TRUE(block.Write(ten, 10, 20));
    EXPECT_EQ(block.GetSize(), 30);
    char back[10];
    block.Read(back, 10, 20);
    EXPECT_EQ(std::memcmp(back, ten, 10), 0);
    uint8_t head[16];
    block.Read(head, 16, 0);
    for (uint8_t b : head)
        EXPECT_EQ(b, 0) << "the cleared block kept its first bytes";
    TbxFailAllocationsAfter(0);
    // The write would need more than a megabyte. When the growth fails, Write answers false and
    // the block keeps its 30 bytes.
    EXPECT_FALSE(block.Write(ten, 10, 1 << 20));
    TbxClearAllocationFailures();
    EXPECT_EQ(block.GetSize(), 30);
}

TEST(HandleBlock, FillConstructorAndFilledResize) {
    HandleBlock spaces(12, 0x20, nullptr);
    ASSERT_EQ(spaces.GetSize(), 12);
    auto* p = static_cast<uint8_t*>(spaces.Lock());
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(p[i], 0x20);
    spaces.Unlock();
    ASSERT_TRUE(spaces.SetSizeFilled(16, '*'));
    char text[17] = {};
    spaces.Read(text, 16, 0);
    EXPECT_STREQ(text, "            ****");
}

TEST(HandleBlock, DetachHandsOutAValidHandleTheCallerOwns) {
    const char data[] = "kept";
    HandleBlock block(data, sizeof data);
    // The block is locked on purpose: Detach must release the lock before handing the handle out.
    block.Lock();
    Handle given = block.Detach();
    ASSERT_TRUE(TbxIsValidHandle(given));
    EXPECT_EQ(Global().IsHandleLocked(given), 0);
    EXPECT_EQ(std::memcmp(TbxDeref(given), data, sizeof data), 0);
    EXPECT_NE(block.GetHandle(), given);
    EXPECT_EQ(block.GetSize(), 0) << "the block keeps a new empty handle";
    Global().DisposeHandle(given);
}

TEST(HandleBlock, CopiesAttachAndMoveBetweenManagers) {
    ToolboxHandleManager other;
    const char data[] = "across";
    HandleBlock original(data, sizeof data);
    HandleBlock copy(original);
    HandleBlock crossed(original.GetHandle(), nullptr, &other);
    HandleBlock same(original.GetHandle(), nullptr, nullptr);
    for (HandleBlock* b : {&copy, &crossed, &same}) {
        EXPECT_NE(b->GetHandle(), original.GetHandle());
        char back[sizeof data];
        b->Read(back, sizeof data, 0);
        EXPECT_STREQ(back, data);
    }
    EXPECT_EQ(crossed.GetManager(), &other);

    Handle before = original.GetHandle();
    // Moving copies the bytes into a new handle of the other manager and then releases the old
    // one, so handles fetched earlier become invalid.
    ASSERT_TRUE(original.MoveToManager(&other));
    EXPECT_EQ(original.GetManager(), &other);
    EXPECT_FALSE(TbxIsValidHandle(before)) << "the old handle is released";
    TbxFailAllocationsAfter(0);
    EXPECT_FALSE(original.MoveToManager(nullptr));
    TbxClearAllocationFailures();
    EXPECT_EQ(original.GetManager(), &other) << "no change when the copy fails";

    Handle fresh = Global().NewHandle(3, 0);
    Handle replaced = copy.GetHandle();
    copy.Attach(fresh, nullptr);
    EXPECT_FALSE(TbxIsValidHandle(replaced));
    EXPECT_EQ(copy.GetSize(), 3);
}

} // namespace
